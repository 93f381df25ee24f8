/*
 * Unit tests for the event layer: which event names are accepted, how a script call is built from
 * a name and a payload, and how EventRegistry keeps listeners. Page listeners are plain numbered
 * ids held per window label and event, while native listeners are real callbacks that the test
 * runs itself.
 */
#include "framework/events.h"

#include <gtest/gtest.h>

using namespace vellora::framework;

TEST(EventName, AcceptsLettersAndDigitsOfAnyScriptAndFourMarks) {
    // Letters and digits of any script, plus the four marks -, :, / and _, are accepted.
    // Whitespace, dots, pipes, quotes, the empty name and bytes that are not valid UTF-8 are
    // refused.
    std::pair<char const*, bool> const cases[] = {
        { "opened-files", true }, { "menu:show-next-tab", true }, { "deep-link://new-url", true }, { "vellora://drag-drop", true },
        { "a_b", true }, { "Ünïcödé", true }, { "日本語", true }, { "x1", true },
        { "", false }, { "a b", false }, { "a.b", false }, { "a|b", false }, { "a\"b", false }, { "\xC3", false }, { "\xFF", false },
    };
    for (auto const& [name, valid] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_valid_event_name(name), valid);
    }
}

TEST(EventDelivery, ScriptQuotesTheNameAndPayloadAsJson) {
    // A null payload becomes the JSON literal null. The call is guarded, so it does nothing when
    // the page has no deliver function.
    EXPECT_EQ(event_delivery_script("menu:find", nullptr), R"(window.__VELLORA__&&window.__VELLORA__.deliver&&window.__VELLORA__.deliver("menu:find",null))");
    auto const script = event_delivery_script("x", Json { { "text", "</script>\"\n\xFF" } });
    // The payload is JSON-encoded: the quote and the newline are escaped, and the closing script
    // tag passes through as written.
    EXPECT_NE(script.find(R"({"text":"</script>\"\n)"), std::string::npos);
    EXPECT_NE(script.find("\xEF\xBF\xBD"), std::string::npos);  // invalid UTF-8 replaced, never thrown
}

TEST(EventRegistry, TracksPageListenersByLabelUntilTheirPageGoes) {
    EventRegistry registry;
    registry.listen_page("main", "menu:find", 1);
    registry.listen_page("main", "menu:find", 2);
    registry.listen_page("second", "other", 3);
    registry.unlisten_page("main", "menu:find", 1);
    // One of the two ids remains, so the page still listens. It stops listening only when its last
    // id goes.
    EXPECT_TRUE(registry.page_listens("main", "menu:find"));
    registry.unlisten_page("main", "menu:find", 2);
    EXPECT_FALSE(registry.page_listens("main", "menu:find"));
    // Removing a listener from an unknown label does nothing and leaves other pages as they were.
    registry.unlisten_page("nobody", "menu:find", 2);
    EXPECT_TRUE(registry.page_listens("second", "other"));
    registry.forget_page("second");
    EXPECT_FALSE(registry.page_listens("second", "other"));
}

TEST(EventRegistry, NativeListenersInRegistrationOrder) {
    EventRegistry registry;
    std::string seen;
    auto const first = registry.listen_native("deep-link://new-url", [&](Json const&) { seen += "1"; });
    registry.listen_native("deep-link://new-url", [&](Json const&) { seen += "2"; });
    registry.listen_native("other", [&](Json const&) { seen += "x"; });
    for (auto const& listener : registry.native_listeners("deep-link://new-url"))
        listener(nullptr);
    registry.unlisten_native(first);
    for (auto const& listener : registry.native_listeners("deep-link://new-url"))
        listener(nullptr);
    // The first pass appends 1 and 2. After the first listener is removed, the second pass appends
    // only 2. The listener for other never runs.
    EXPECT_EQ(seen, "122");
}
