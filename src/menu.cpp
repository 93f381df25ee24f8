/*
 * Describes the whole menu bar once, as a flat constexpr table of rows in which Submenu and End
 * rows bracket their entries, and reads that table two ways. MenuBuilder walks it with one cursor
 * shared by its recursive calls, turning each bracketed run into a framework submenu, putting the
 * product name into titles and texts, and keeping the "Export to" submenu aside so it can be
 * enabled later. menu_table_json walks the same rows with a stack of open submenus to give the
 * JSON form, so both readings come from one source. Activated item ids come back through
 * on_menu_event, which closes the main window or emits a "menu:" event.
 */
#include "src/menu.h"

#include <algorithm>
#include <vector>

namespace vellora::menu {

// One row of the table. A submenu opens with a Submenu row and closes with an End row; the rows between
// are its entries, nested submenus included. "{product}" in a text or title is the product name.
struct MenuRow {
    enum class Kind { Submenu, End, Item, Predefined, Separator };
    Kind kind;
    std::string_view id {};           // Item
    std::string_view text {};         // Item: its text; Submenu: its title
    std::string_view accelerator {};  // Item: in the accelerator syntax ("CmdOrCtrl+Shift+N"); empty for none
    // Read only for Predefined rows; the Quit default never reaches the menu from any other kind
    // of row.
    framework::PredefinedKind predefined { framework::PredefinedKind::Quit };  // Predefined
    bool enabled { true };            // Submenu: whether it is enabled when built
};

using framework::PredefinedKind;
using Kind = MenuRow::Kind;

static constexpr MenuRow submenu(std::string_view title, bool enabled = true) {
    return { .kind = Kind::Submenu, .text = title, .enabled = enabled };
}
static constexpr MenuRow end() {
    return { .kind = Kind::End };
}
static constexpr MenuRow item(std::string_view id, std::string_view text, std::string_view accelerator = {}) {
    return { .kind = Kind::Item, .id = id, .text = text, .accelerator = accelerator };
}
static constexpr MenuRow predefined(PredefinedKind kind) {
    return { .kind = Kind::Predefined, .predefined = kind };
}
static constexpr MenuRow separator() {
    return { .kind = Kind::Separator };
}

// The whole menu bar, submenu by submenu, top to bottom.
static constexpr MenuRow rows[] = {
    submenu("{product}"),
    item("about", "About {product}"),
    item("check_for_updates", "Check for Updates\u2026"),
    separator(),
    predefined(PredefinedKind::Services),
    separator(),
    predefined(PredefinedKind::Hide),
    predefined(PredefinedKind::HideOthers),
    predefined(PredefinedKind::ShowAll),
    separator(),
    predefined(PredefinedKind::Quit),
    end(),

    submenu("File"),
    item("new_file", "New File", "CmdOrCtrl+N"),
    item("new_folder", "New Folder", "CmdOrCtrl+Shift+N"),
    separator(),
    item("open_file", "Open...", "CmdOrCtrl+O"),
    item("open_folder", "Open Folder...", "CmdOrCtrl+Shift+O"),
    separator(),
    submenu(export_menu_title, false),
    item("export_pdf", "PDF"),
    item("export_docx", "Word"),
    item("export_epub", "EPUB"),
    item("export_markdown", "Markdown"),
    item("export_html", "HTML"),
    end(),
    separator(),
    item("delete_file", "Delete", "CmdOrCtrl+Shift+Backspace"),
    separator(),
    item("close_tab", "Close Tab", "CmdOrCtrl+W"),
    item("close_window", "Close Window", "CmdOrCtrl+Shift+W"),
    end(),

    submenu("Edit"),
    predefined(PredefinedKind::Undo),
    predefined(PredefinedKind::Redo),
    separator(),
    item("find", "Find", "CmdOrCtrl+F"),
    separator(),
    predefined(PredefinedKind::Cut),
    predefined(PredefinedKind::Copy),
    predefined(PredefinedKind::Paste),
    predefined(PredefinedKind::SelectAll),
    end(),

    submenu("Window"),
    predefined(PredefinedKind::Minimize),
    predefined(PredefinedKind::Maximize),
    separator(),
    item("show_next_tab", "Show Next Tab", "CmdOrCtrl+Shift+]"),
    item("show_previous_tab", "Show Previous Tab", "CmdOrCtrl+Shift+["),
    end(),

    submenu("Help"),
    item("show_all_commands", "Keyboard Shortcuts", "CmdOrCtrl+Shift+P"),
    separator(),
    item("report_issue", "Report Issue"),
    item("request_feature", "Request Feature"),
    separator(),
    item("terms_of_service", "Terms of Service"),
    item("privacy", "Privacy"),
    end(),
};

// Replaces only the first "{product}"; text without it is copied unchanged, so "About {product}"
// with product "X" gives "About X" and "File" stays "File".
static std::string with_product(std::string_view text, std::string_view product_name) {
    static constexpr std::string_view placeholder = "{product}";
    std::string result(text);
    if (auto const at = result.find(placeholder); at != std::string::npos)
        result.replace(at, placeholder.size(), product_name);
    return result;
}

// The names written as "kind" in the JSON table; a value that no case covers falls through to an
// empty name.
static std::string_view predefined_name(PredefinedKind kind) {
    switch (kind) {
    case PredefinedKind::Services:
        return "Services";
    case PredefinedKind::Hide:
        return "Hide";
    case PredefinedKind::HideOthers:
        return "HideOthers";
    case PredefinedKind::ShowAll:
        return "ShowAll";
    case PredefinedKind::Quit:
        return "Quit";
    case PredefinedKind::Undo:
        return "Undo";
    case PredefinedKind::Redo:
        return "Redo";
    case PredefinedKind::Cut:
        return "Cut";
    case PredefinedKind::Copy:
        return "Copy";
    case PredefinedKind::Paste:
        return "Paste";
    case PredefinedKind::SelectAll:
        return "SelectAll";
    case PredefinedKind::Minimize:
        return "Minimize";
    case PredefinedKind::Maximize:
        return "Maximize";
    }
    return "";
}

namespace {

// Reads the table row by row, building each submenu from its Submenu row to its End row.
class MenuBuilder {
public:
    explicit MenuBuilder(std::string_view product_name)
        : m_product_name(product_name) { }

    // Single use: the cursor is never reset, so a second call would find no rows left and fail for
    // want of the export submenu.
    Result<ApplicationMenu> build() {
        ApplicationMenu menu;
        while (m_next < std::size(rows)) {
            // Every top-level row must open a submenu; an entry at the top level ends the build
            // with this failure.
            if (rows[m_next].kind != Kind::Submenu)
                return failure("The menu bar holds only submenus.");
            menu.bar.submenus.push_back(VELLORA_TRY(build_submenu(menu)));
        }
        if (!menu.export_menu)
            return failure("The menu has no \"" + std::string(export_menu_title) + "\" submenu.");
        return menu;
    }

private:
    Result<std::shared_ptr<framework::Submenu>> build_submenu(ApplicationMenu& menu) {
        // The opening row is consumed first, so the loop below starts at the first entry and a
        // nested submenu's End row cannot close this one.
        auto const& opening = rows[m_next++];
        auto submenu = framework::Submenu::create(with_product(opening.text, m_product_name), opening.enabled);
        // Matched on the raw title, before product substitution; if two submenus had this title,
        // the later one would be kept.
        if (opening.text == export_menu_title)
            menu.export_menu = submenu;
        while (m_next < std::size(rows)) {
            auto const& row = rows[m_next];
            if (row.kind == Kind::End) {
                ++m_next;
                return submenu;
            }
            // entry advances the cursor itself, either by one row or past a whole nested submenu.
            submenu->append(VELLORA_TRY(entry(row, menu)));
        }
        return failure("The submenu \"" + submenu->title() + "\" has no end.");
    }

    // The entry that starts at the current row, which it consumes (a submenu up to its End row).
    Result<framework::MenuEntry> entry(MenuRow const& row, ApplicationMenu& menu) {
        // No increment here: build_submenu consumes the nested opening row itself, which is why
        // the step below comes after this test.
        if (row.kind == Kind::Submenu)
            return framework::MenuEntry(VELLORA_TRY(build_submenu(menu)));
        ++m_next;
        if (row.kind == Kind::Item)
            return framework::MenuEntry(VELLORA_TRY(framework::MenuItem::create(std::string(row.id), with_product(row.text, m_product_name), row.accelerator)));
        if (row.kind == Kind::Predefined)
            return framework::MenuEntry(framework::PredefinedItem { row.predefined });
        // Any row left here is a Separator, since End rows are taken by build_submenu before entry
        // is ever called.
        return framework::MenuEntry(framework::Separator {});
    }

    // A view: the caller's product string must outlive the builder, which build_application_menu
    // keeps to a single expression.
    std::string_view m_product_name;
    // Index of the next unread row, shared by the nested build_submenu calls.
    size_t m_next { 0 };
};

}

Result<ApplicationMenu> build_application_menu(std::string_view product_name) {
    return MenuBuilder(product_name).build();
}

// Assumes every End, item, predefined and separator row lies inside an open submenu, as the table
// above does; back() is then always taken on a non-empty stack.
nlohmann::ordered_json menu_table_json(std::string_view product_name) {
    using Json = nlohmann::ordered_json;
    // The entries of the submenu being read, innermost last.
    std::vector<Json> open;
    Json bar = Json::array();
    for (auto const& row : rows) {
        switch (row.kind) {
        case Kind::Submenu:
            open.push_back({ { "type", "submenu" }, { "title", with_product(row.text, product_name) }, { "enabled", row.enabled }, { "entries", Json::array() } });
            break;
        case Kind::End: {
            auto finished = std::move(open.back());
            open.pop_back();
            if (open.empty()) {
                // Top-level submenus drop "type", since the bar holds nothing else; a nested one
                // keeps it and joins its parent's entries instead.
                finished.erase("type");
                bar.push_back(std::move(finished));
            } else {
                open.back()["entries"].push_back(std::move(finished));
            }
            break;
        }
        case Kind::Item: {
            Json entry { { "type", "item" }, { "id", row.id }, { "text", with_product(row.text, product_name) } };
            if (!row.accelerator.empty())
                entry["accelerator"] = row.accelerator;
            open.back()["entries"].push_back(std::move(entry));
            break;
        }
        case Kind::Predefined:
            open.back()["entries"].push_back({ { "type", "predefined" }, { "kind", predefined_name(row.predefined) } });
            break;
        case Kind::Separator:
            open.back()["entries"].push_back({ { "type", "separator" } });
            break;
        }
    }
    return bar;
}

std::string menu_event_name(std::string_view id) {
    std::string name = "menu:" + std::string(id);
    // Starts after the five characters of "menu:", so only the id changes: "show_next_tab" becomes
    // "menu:show-next-tab".
    std::replace(name.begin() + 5, name.end(), '_', '-');
    return name;
}

void on_menu_event(framework::App& app, std::string const& id) {
    if (id == "close_window") {
        app.close_window("main");
        return;
    }
    app.emit(menu_event_name(id), nullptr);
}

}
