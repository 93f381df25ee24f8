/*
 * Tests the menu layer: parsing accelerator text into modifier flags and a GDK key name, how
 * predefined items look, and change notices from submenus.
 */
#include "framework/menu.h"

#include <gtest/gtest.h>

using namespace vellora::framework;

TEST(Accelerator, ParsesTheMenuTablesSyntax) {
    struct Case {
        char const* text;
        Accelerator expected;
    };
    // CmdOrCtrl sets the primary flag, and modifiers match in any letter case. Letters become
    // lower case and punctuation becomes its key name. In CmdOrCtrl++ the last plus is the key.
    Case const cases[] = {
        { "CmdOrCtrl+N", { .primary = true, .key = "n" } },
        { "CmdOrCtrl+Shift+N", { .primary = true, .shift = true, .key = "n" } },
        { "CmdOrCtrl+Shift+Backspace", { .primary = true, .shift = true, .key = "BackSpace" } },
        { "CmdOrCtrl+Shift+]", { .primary = true, .shift = true, .key = "bracketright" } },
        { "CmdOrCtrl+Shift+[", { .primary = true, .shift = true, .key = "bracketleft" } },
        { "cmdorctrl+shift+p", { .primary = true, .shift = true, .key = "p" } },
        { "Alt+Super+F12", { .alt = true, .super = true, .key = "F12" } },
        { "CmdOrCtrl++", { .primary = true, .key = "plus" } },
        { "Escape", { .key = "Escape" } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto const parsed = parse_accelerator(test.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, test.expected);
    }
}

TEST(Accelerator, RefusesWhatItCannotBind) {
    // Refused: empty text, a leading or trailing plus, an unknown modifier or key, and modifiers
    // with no key.
    for (char const* text : { "", "CmdOrCtrl+", "Hyper+N", "CmdOrCtrl+Foo", "F25", "+N", "CmdOrCtrl+Shift" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_accelerator(text));
    }
    // MenuItem::create passes the parse failure on, quoting the whole text and the key it did not
    // know.
    EXPECT_EQ(MenuItem::create("x", "X", "CmdOrCtrl+Foo").error(), "Invalid accelerator \"CmdOrCtrl+Foo\": unknown key \"Foo\"");
}

TEST(PredefinedItems, EditItemsShowTheirKeysButLeaveThemToThePage) {
    for (auto const kind : { PredefinedKind::Undo, PredefinedKind::Redo, PredefinedKind::Cut, PredefinedKind::Copy, PredefinedKind::Paste, PredefinedKind::SelectAll }) {
        auto const appearance = predefined_appearance(kind);
        SCOPED_TRACE(appearance.text);
        EXPECT_TRUE(appearance.accelerator.has_value());
        // The edit items show their shortcut without binding it, so the keystroke reaches the page
        // rather than the menu.
        EXPECT_FALSE(appearance.accelerator_bound);
    }
    EXPECT_TRUE(predefined_appearance(PredefinedKind::Quit).accelerator_bound);
    EXPECT_FALSE(predefined_appearance(PredefinedKind::Services).visible);
}

TEST(Submenu, TellsTheObserverOnlyOfRealChanges) {
    // The submenu is created disabled, so the first set_enabled(false) is no change.
    auto const submenu = Submenu::create("Export to", false);
    int changes = 0;
    submenu->on_enabled_changed([&](Submenu const& changed) {
        ++changes;
        EXPECT_EQ(changed.id(), submenu->id());
    });
    submenu->set_enabled(false);
    submenu->set_enabled(true);
    submenu->set_enabled(true);
    // Only the step from false to true counts, which makes one change.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(submenu->enabled());
    // Each Submenu gets its own id.
    EXPECT_NE(Submenu::create("Other")->id(), submenu->id());
}
