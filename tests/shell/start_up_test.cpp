/*
 * Checks the start-up context: the configuration built from it, the refusal when the updater key
 * in the environment is invalid, and the single-instance name derived from the data folder. It
 * also runs the built program as a child process to see that it exits when configuration fails.
 */
#include "src/lib.h"
#include "tests/plugins/temporary_home.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace vellora::tests {

using StartUp = TemporaryHome;

TEST_F(StartUp, TheContextComesFromTheStartUpThread) {
    auto const context = build_context();
    ASSERT_TRUE(context) << context.error();
    auto const config = app_config(*context);
    EXPECT_EQ(config.product_name, "Vellora");
    EXPECT_EQ(config.version, "1.0.3");
    EXPECT_EQ(config.identifier, "com.vellora.app");
    // Exactly one window is configured, and it is the main one.
    ASSERT_EQ(config.windows.size(), 1u);
    auto const& main = config.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Vellora");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.width, 900);
    EXPECT_EQ(main.height, 600);
    EXPECT_EQ(main.min_width, 860);
    EXPECT_EQ(main.min_height, 520);
    EXPECT_TRUE(main.maximized);
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.decorations);
    EXPECT_TRUE(main.menu);
    ASSERT_NE(config.assets, nullptr);
    // The assets hold the page that the main window names.
    EXPECT_TRUE(config.assets->find("index.html"));
}

TEST_F(StartUp, AContextThatCannotBeMadeSaysWhy) {
    // An invalid key in the environment makes building the context fail with a message instead of
    // ending the test process.
    set_environment("VELLORA_UPDATER_PUBKEY", "not a key");
    auto const context = build_context();
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error(), "The generated context panicked during its creation: The updater's public key is not valid: it is not Base64 text.");
}

TEST_F(StartUp, TheSingleInstanceNameFollowsTheDataFolder) {
    auto const context = build_context();
    ASSERT_TRUE(context) << context.error();
    auto const first = single_instance_name(*context);
    EXPECT_TRUE(first.starts_with("com.vellora.app.")) << first;
    // The name is the identifier, a dot, and 16 more characters.
    EXPECT_EQ(first.size(), std::string("com.vellora.app.").size() + 16);
    // The same data folder gives the same name on repeated calls.
    EXPECT_EQ(single_instance_name(*context), first);
    set_environment("XDG_DATA_HOME", (root() / "other").string());
    // The context was built before XDG_DATA_HOME changed, so the name must be worked out from the
    // environment at each call, not fixed in the context.
    EXPECT_NE(single_instance_name(*context), first);
}

// The program itself: a configuration that cannot be built ends it with status 101 before it opens a
// display or claims the single-instance name.
TEST_F(StartUp, TheProgramEndsWith101WhenItsConfigurationFails) {
    set_environment("VELLORA_UPDATER_PUBKEY", "not a key");
    // With DISPLAY removed, any attempt to open a display would fail in another way, so the exact
    // status and message pin down where the program stops.
    set_environment("DISPLAY", std::nullopt);
    gchar* standard_error = nullptr;
    gint status = 0;
    GError* error = nullptr;
    char const* argv[] = { VELLORA_EXECUTABLE, nullptr };
    // Only standard error is captured; standard output is not.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &standard_error, &status, &error))
        << (error ? error->message : "");
    std::string const text = standard_error;
    g_free(standard_error);
    // g_spawn_check_wait_status returns FALSE for a nonzero exit or a signal, and WIFEXITED rules
    // out the signal.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr) == FALSE && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    // Exactly this one line, ending in a newline, goes to standard error.
    EXPECT_EQ(text, "The generated context panicked during its creation: The updater's public key is not valid: it is not Base64 text.\n");
}

}
