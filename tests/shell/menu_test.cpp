/*
 * Checks the application menu model against the separately written expected_menu table. The other
 * tests cover the product name in the titles, the JSON file the front end reads, the event names
 * of items, and the listener that turns item ids into events. flatten walks the built model depth
 * first into the table's row type so the two can be compared row by row, and gtk_name writes
 * accelerators in GTK's form by hand. The listener test runs a ShellHost inside a temporary home
 * and reads its emitted events and backend log.
 */
#include "src/menu.h"
#include "tests/plugins/temporary_home.h"
#include "tests/shell/expected_menu.h"
#include "tests/shell/shell_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>

namespace vellora::tests {

using namespace framework;

// The GTK name of an accelerator ("<Primary><Shift>bracketright"), written without the parser.
static std::string gtk_name(std::optional<Accelerator> const& accelerator) {
    // An item without an accelerator gives an empty string, matching the table's empty
    // accelerator.
    if (!accelerator)
        return {};
    // Modifiers come in a fixed order, Primary, Shift, Alt, Super, followed by the key: primary
    // and shift with key "n" give "<Primary><Shift>n". The table must use the same order to match.
    return std::string(accelerator->primary ? "<Primary>" : "") + (accelerator->shift ? "<Shift>" : "") + (accelerator->alt ? "<Alt>" : "")
        + (accelerator->super ? "<Super>" : "") + accelerator->key;
}

// The model as rows of the expected table's kind, depth first; `texts` keeps the texts the rows view.
static void flatten(Submenu const& submenu, int depth, std::vector<ExpectedMenuRow>& rows, std::deque<std::string>& texts) {
    // The title goes into the deque before the row is made, so the row's text view points at a
    // string that stays put; push_back on a deque keeps references to existing elements valid,
    // which a vector's growth would not.
    texts.push_back(submenu.title());
    // Only submenu rows take enabled from the model; the other kinds keep the default true.
    rows.push_back({ depth, RowKind::Submenu, {}, {}, {}, submenu.enabled() });
    rows.back().text = texts.back();
    for (auto const& entry : submenu.entries()) {
        if (auto const* item = std::get_if<MenuItem>(&entry)) {
            // The accelerator name is built here, so it is kept in the deque for the row's view to
            // point at.
            texts.push_back(gtk_name(item->accelerator));
            rows.push_back({ depth + 1, RowKind::Item, item->id, item->text, texts.back() });
            // Every item in the model must be enabled; in the table, only a submenu can be
            // disabled.
            EXPECT_TRUE(item->enabled) << item->id;
        } else if (auto const* predefined = std::get_if<PredefinedItem>(&entry)) {
            // A predefined item's label and visibility come from predefined_appearance, so the
            // table records what this system shows; Services, for example, is not visible.
            auto const appearance = predefined_appearance(predefined->kind);
            rows.push_back({ depth + 1, RowKind::Predefined, {}, appearance.text, {}, true, appearance.visible });
        } else if (std::holds_alternative<Separator>(entry)) {
            rows.push_back({ depth + 1, RowKind::Separator });
        } else {
            // Any other alternative is taken as a nested submenu and flattened one level deeper.
            flatten(*std::get<std::shared_ptr<Submenu>>(entry), depth + 1, rows, texts);
        }
    }
}

TEST(ApplicationMenu, TheBuiltMenuIsTheProductsTable) {
    auto const menu = menu::build_application_menu("Vellora");
    ASSERT_TRUE(menu) << menu.error();
    std::vector<ExpectedMenuRow> rows;
    std::deque<std::string> texts;
    for (auto const& submenu : menu->bar.submenus)
        flatten(*submenu, 0, rows, texts);
    // The sizes must match before the loop, so that indexing stays within both.
    ASSERT_EQ(rows.size(), std::size(expected_menu));
    for (size_t i = 0; i < rows.size(); ++i) {
        auto const& expected = expected_menu[i];
        SCOPED_TRACE(std::to_string(i) + ": " + std::string(expected.text));
        EXPECT_EQ(rows[i].depth, expected.depth);
        EXPECT_EQ(rows[i].kind, expected.kind);
        EXPECT_EQ(rows[i].id, expected.id);
        EXPECT_EQ(rows[i].text, expected.text);
        EXPECT_EQ(rows[i].accelerator, expected.accelerator);
        EXPECT_EQ(rows[i].enabled, expected.enabled);
        // Which separators show is the menu bar's affair; the model keeps them all.
        if (expected.kind == RowKind::Predefined)
            EXPECT_EQ(rows[i].shown, expected.shown);
    }
    // export_menu is the "Export to" submenu itself, which starts disabled like its row in the
    // table.
    ASSERT_TRUE(menu->export_menu);
    EXPECT_EQ(menu->export_menu->title(), "Export to");
    EXPECT_FALSE(menu->export_menu->enabled());
}

// Only the first submenu's title and its About item follow the name passed in.
TEST(ApplicationMenu, TitlesFollowTheProductName) {
    auto const menu = menu::build_application_menu("Quill");
    ASSERT_TRUE(menu) << menu.error();
    auto const& application = *menu->bar.submenus.front();
    EXPECT_EQ(application.title(), "Quill");
    EXPECT_EQ(std::get<MenuItem>(application.entries().front()).text, "About Quill");
}

// src/menu.json is what the front-end's shortcut check reads. After a change of the table, rewrite it
// with VELLORA_WRITE_MENU_JSON=1 set for this test.
TEST(ApplicationMenu, TheJsonViewIsUpToDate) {
    // The file's exact form is the JSON indented by two spaces with a final line break;
    // VELLORA_MENU_JSON is a macro naming the file.
    auto const expected = menu::menu_table_json("Vellora").dump(2) + "\n";
    // Any value of the variable, even an empty one, rewrites the file and skips the comparison.
    if (std::getenv("VELLORA_WRITE_MENU_JSON")) {
        std::ofstream(VELLORA_MENU_JSON, std::ios::binary) << expected;
        GTEST_SKIP() << "rewrote " << VELLORA_MENU_JSON;
    }
    // read_text returns the file's whole text, so any difference in spacing fails the comparison.
    EXPECT_EQ(read_text(VELLORA_MENU_JSON), expected) << "src/menu.json is out of date: run this test with VELLORA_WRITE_MENU_JSON=1";
}

// Each underscore becomes a dash and "menu:" goes in front; letter case is kept, as "Mixed_Case"
// shows.
TEST(MenuEvents, NameIsMenuColonAndTheIdWithDashes) {
    struct Case {
        char const* id;
        char const* event;
    } const cases[] = {
        { "show_previous_tab", "menu:show-previous-tab" },
        { "check_for_updates", "menu:check-for-updates" },
        { "find", "menu:find" },
        { "about", "menu:about" },
        { "Mixed_Case", "menu:Mixed-Case" },
    };
    for (auto const& [id, event] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(menu::menu_event_name(id), event);
    }
}

using MenuListener = TemporaryHome;

TEST_F(MenuListener, EmitsEachItemsEventAndClosesTheWindowForCloseWindow) {
    ShellHost host;
    for (auto const* event : { "menu:new-file", "menu:show-all-commands", "menu:close-window" })
        host.listen_to(event);
    menu::on_menu_event(host.app(), "new_file");
    menu::on_menu_event(host.app(), "show_all_commands");
    // new_file and show_all_commands only emit events; the backend log stays empty.
    EXPECT_TRUE(host.backend().log.empty());
    menu::on_menu_event(host.app(), "close_window");
    // close_window emits no event of its own; it closes window main, which the backend logs as
    // "close main".
    EXPECT_EQ(host.events(), (std::vector<std::string> { "menu:new-file null", "menu:show-all-commands null" }));
    EXPECT_EQ(host.backend().log, (std::vector<std::string> { "close main" }));

    // Without window "main" there is nothing to close, and nothing is emitted instead.
    host.app().destroy_window("main");
    // The log is cleared so that the next check sees only what the second close_window did.
    host.backend().log.clear();
    menu::on_menu_event(host.app(), "close_window");
    EXPECT_TRUE(host.backend().log.empty());
    // The count is still the two events from before.
    EXPECT_EQ(host.events().size(), 2u);
}

}
