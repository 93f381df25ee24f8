/*
 * Checks that XdgAppHandle works out its data and cache folders from HOME, XDG_DATA_HOME and
 * XDG_CACHE_HOME on each call rather than once. One handle is built, and then each case rewrites
 * the environment through ScopedEnv guards and reads both folders again.
 */
#include "framework/app_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using vellora::framework::XdgAppHandle;

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    // Saves the variable's current value, if it is set, before overwriting or removing it, so the
    // destructor can put it back. A nullopt value unsets the variable, which is how the cases
    // without HOME are set up.
    ScopedEnv(char const* name, std::optional<std::string> value)
        : m_name(name) {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Restores the saved value, or unsets the variable when it was not set before the scope began.
    // The three guards of a case are destroyed in reverse order of construction.
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Points at the name the caller passed, which here is always a string literal that outlives
    // the guard.
    char const* m_name;
    std::optional<std::string> m_old;
};

}

TEST(XdgAppHandle, ResolvesFoldersFromTheEnvironmentOnEveryCall) {
    XdgAppHandle const app("com.example.app", "1.0.3");
    struct Case {
        std::optional<std::string> home, data_home, cache_home;
        std::optional<std::string> data, cache;
    };
    // Traced cases: an empty XDG_DATA_HOME or a relative XDG_CACHE_HOME falls back to the HOME
    // defaults. With no HOME and no XDG variables, neither folder resolves. XDG_DATA_HOME alone
    // still gives a data folder while the cache folder stays absent.
    for (auto const& c : std::vector<Case>{
             {"/home/a", std::nullopt, std::nullopt, "/home/a/.local/share/com.example.app", "/home/a/.cache/com.example.app"},
             {"/home/a", "/x/data", "/x/cache", "/x/data/com.example.app", "/x/cache/com.example.app"},
             {"/home/a", "", "relative/cache", "/home/a/.local/share/com.example.app", "/home/a/.cache/com.example.app"},
             {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
             {std::nullopt, "/x/data", std::nullopt, "/x/data/com.example.app", std::nullopt},
         }) {
        SCOPED_TRACE(c.home.value_or("(no HOME)") + " " + c.data_home.value_or("-") + " " + c.cache_home.value_or("-"));
        ScopedEnv home("HOME", c.home), data("XDG_DATA_HOME", c.data_home), cache("XDG_CACHE_HOME", c.cache_home);
        auto const data_dir = app.app_data_dir();
        auto const cache_dir = app.app_cache_dir();
        // ASSERT rather than EXPECT, because the dereferences below are only valid when presence
        // matches.
        ASSERT_EQ(data_dir.has_value(), c.data.has_value());
        ASSERT_EQ(cache_dir.has_value(), c.cache.has_value());
        if (c.data) {
            EXPECT_EQ(data_dir->string(), *c.data);
        }
        if (c.cache) {
            EXPECT_EQ(cache_dir->string(), *c.cache);
        }
    }
}
