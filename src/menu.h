#pragma once

// The application menu: one table of submenus, items (ids, texts, accelerators), predefined items and
// separators, the menu bar built from it, and the listener that turns an activated item into a "menu:"
// event for the page. src/menu.json is the table as JSON, for the front-end's shortcut check; a test
// keeps the two equal.

#include "framework/app.h"
#include "framework/menu.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace vellora::menu {

// The title of the File submenu that holds the export items; it starts disabled.
inline constexpr std::string_view export_menu_title = "Export to";

// Managed state: the "Export to" submenu, which `set_export_menu_enabled` switches on and off.
struct ExportMenu {
    std::shared_ptr<framework::Submenu> submenu;
};

struct ApplicationMenu {
    framework::MenuBar bar;
    std::shared_ptr<framework::Submenu> export_menu;
};

// The menu bar of the table for this product name. Fails with the menu error of the first row that
// cannot be built; nothing of the menu is then usable.
Result<ApplicationMenu> build_application_menu(std::string_view product_name);

// The table as JSON: a list of submenus, each {"title", "enabled", "entries"}, whose entries are
// {"type": "item", "id", "text"[, "accelerator"]}, {"type": "predefined", "kind"}, {"type": "separator"}
// or a nested {"type": "submenu", …}.
nlohmann::ordered_json menu_table_json(std::string_view product_name);

// The page's event for an item: "menu:" followed by the id with every "_" written "-".
std::string menu_event_name(std::string_view id);

// The application's menu listener. "close_window" asks window "main" to close, as its close button
// does, and emits nothing; every other id is emitted as its event with a null payload to every page and
// native listener. Nothing is reported: a missing window or a refused name is dropped.
void on_menu_event(framework::App& app, std::string const& id);

}
