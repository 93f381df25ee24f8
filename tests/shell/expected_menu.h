#pragma once

// The application menu as the product defines it, written out independently of src/menu.cpp: the unit
// tests compare the built menu model with it, the GUI tests the menu bar that GTK shows.

#include <string_view>

namespace vellora::tests {

struct ExpectedMenuRow {
    enum class Kind { Submenu, Item, Predefined, Separator };
    int depth;  // 0: a submenu of the menu bar
    Kind kind;
    std::string_view id {};           // Item
    std::string_view text {};         // Item text, Submenu title, the predefined item's label
    std::string_view accelerator {};  // Item: as GTK names it ("<Primary><Shift>n"); empty for none
    bool enabled { true };            // Submenu
    bool shown { true };              // false for the predefined kinds this system does not show, and for
                                      // the separators that their absence leaves doubled
};

using Row = ExpectedMenuRow;
using RowKind = ExpectedMenuRow::Kind;

inline constexpr ExpectedMenuRow expected_menu[] = {
    { 0, RowKind::Submenu, {}, "Vellora" },
    { 1, RowKind::Item, "about", "About Vellora" },
    { 1, RowKind::Item, "check_for_updates", "Check for Updates\u2026" },
    { 1, RowKind::Separator },
    { 1, RowKind::Predefined, {}, "Services", {}, true, false },
    { 1, RowKind::Separator, {}, {}, {}, true, false },  // two in a row once Services is left out
    { 1, RowKind::Predefined, {}, "Hide", {}, true, false },
    { 1, RowKind::Predefined, {}, "Hide Others", {}, true, false },
    { 1, RowKind::Predefined, {}, "Show All", {}, true, false },
    { 1, RowKind::Separator, {}, {}, {}, true, false },
    { 1, RowKind::Predefined, {}, "Quit" },

    { 0, RowKind::Submenu, {}, "File" },
    { 1, RowKind::Item, "new_file", "New File", "<Primary>n" },
    { 1, RowKind::Item, "new_folder", "New Folder", "<Primary><Shift>n" },
    { 1, RowKind::Separator },
    { 1, RowKind::Item, "open_file", "Open...", "<Primary>o" },
    { 1, RowKind::Item, "open_folder", "Open Folder...", "<Primary><Shift>o" },
    { 1, RowKind::Separator },
    { 1, RowKind::Submenu, {}, "Export to", {}, false },
    { 2, RowKind::Item, "export_pdf", "PDF" },
    { 2, RowKind::Item, "export_docx", "Word" },
    { 2, RowKind::Item, "export_epub", "EPUB" },
    { 2, RowKind::Item, "export_markdown", "Markdown" },
    { 2, RowKind::Item, "export_html", "HTML" },
    { 1, RowKind::Separator },
    { 1, RowKind::Item, "delete_file", "Delete", "<Primary><Shift>BackSpace" },
    { 1, RowKind::Separator },
    { 1, RowKind::Item, "close_tab", "Close Tab", "<Primary>w" },
    { 1, RowKind::Item, "close_window", "Close Window", "<Primary><Shift>w" },

    { 0, RowKind::Submenu, {}, "Edit" },
    { 1, RowKind::Predefined, {}, "Undo" },
    { 1, RowKind::Predefined, {}, "Redo" },
    { 1, RowKind::Separator },
    { 1, RowKind::Item, "find", "Find", "<Primary>f" },
    { 1, RowKind::Separator },
    { 1, RowKind::Predefined, {}, "Cut" },
    { 1, RowKind::Predefined, {}, "Copy" },
    { 1, RowKind::Predefined, {}, "Paste" },
    { 1, RowKind::Predefined, {}, "Select All" },

    { 0, RowKind::Submenu, {}, "Window" },
    { 1, RowKind::Predefined, {}, "Minimize" },
    { 1, RowKind::Predefined, {}, "Maximize" },
    { 1, RowKind::Separator },
    { 1, RowKind::Item, "show_next_tab", "Show Next Tab", "<Primary><Shift>bracketright" },
    { 1, RowKind::Item, "show_previous_tab", "Show Previous Tab", "<Primary><Shift>bracketleft" },

    { 0, RowKind::Submenu, {}, "Help" },
    { 1, RowKind::Item, "show_all_commands", "Keyboard Shortcuts", "<Primary><Shift>p" },
    { 1, RowKind::Separator },
    { 1, RowKind::Item, "report_issue", "Report Issue" },
    { 1, RowKind::Item, "request_feature", "Request Feature" },
    { 1, RowKind::Separator },
    { 1, RowKind::Item, "terms_of_service", "Terms of Service" },
    { 1, RowKind::Item, "privacy", "Privacy" },
};

}
