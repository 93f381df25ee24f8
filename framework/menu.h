#pragma once

// The application menu as a model: items with ids, texts and accelerators, separators, predefined items
// and submenus that can be enabled and disabled. The backend draws it; activations of own items reach
// the application's menu listener with the item's id.

#include "framework/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellora::framework {

// A key with modifiers, from the accelerator syntax "CmdOrCtrl+Shift+N". `key` is the X keysym name
// ("n", "BackSpace", "bracketright", "F5").
struct Accelerator {
    bool primary { false };  // CmdOrCtrl: Control on this system
    bool shift { false };
    bool alt { false };
    bool super { false };
    std::string key;

    bool operator==(Accelerator const&) const = default;
};

// Parses "Modifier+…+Key"; modifiers and key names compare without regard to letter case.
Result<Accelerator> parse_accelerator(std::string_view text);

// Items whose meaning the menu facility supplies. Services, Hide, Hide Others and Show All mean nothing
// on this system and are not shown.
enum class PredefinedKind { Services, Hide, HideOthers, ShowAll, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize };

struct PredefinedItem {
    PredefinedKind kind;
};

// What the facility shows for a predefined item: its text and accelerator. The edit items' accelerators
// are shown but not bound, so the page keeps those keys (its editor and explorer handle them).
struct PredefinedAppearance {
    std::string_view text;
    std::optional<Accelerator> accelerator {};
    bool visible { true };
    bool accelerator_bound { true };
};
PredefinedAppearance predefined_appearance(PredefinedKind kind);

struct MenuItem {
    std::string id {};
    std::string text {};
    std::optional<Accelerator> accelerator {};
    bool enabled { true };

    // An item from its id, text and accelerator text (empty for none); a malformed accelerator is the
    // menu error.
    static Result<MenuItem> create(std::string id, std::string text, std::string_view accelerator = {});
};

struct Separator { };

class Submenu;
using MenuEntry = std::variant<MenuItem, PredefinedItem, Separator, std::shared_ptr<Submenu>>;

// A submenu: its title, its entries in order and its enabled flag. Disabling a submenu greys out its
// entry in the parent; the items inside keep their own flags. Used on the main thread.
class Submenu {
public:
    static std::shared_ptr<Submenu> create(std::string title, bool enabled = true);

    void append(MenuEntry entry) { m_entries.push_back(std::move(entry)); }
    void set_enabled(bool enabled);

    std::uint64_t id() const { return m_id; }
    std::string const& title() const { return m_title; }
    bool enabled() const { return m_enabled; }
    std::vector<MenuEntry> const& entries() const { return m_entries; }

    // Set by the application while the submenu is part of its menu: tells the backend of changes.
    void on_enabled_changed(std::function<void(Submenu const&)> observer) { m_observer = std::move(observer); }

private:
    Submenu(std::string title, bool enabled);

    std::uint64_t m_id;
    std::string m_title;
    bool m_enabled;
    std::vector<MenuEntry> m_entries;
    std::function<void(Submenu const&)> m_observer;
};

struct MenuBar {
    std::vector<std::shared_ptr<Submenu>> submenus;
};

}
