/*
 * Checks that a launch counts as a deep link only when its arguments hold exactly one address of a
 * scheme named in the settings, that DeepLinks remembers the last link across launches, and that
 * settings of the wrong shape are refused with one fixed message prefix.
 */
#include "framework/plugins/deep_link.h"

#include <gtest/gtest.h>

namespace deep_link = vellora::framework::plugins::deep_link;

TEST(DeepLink, TakesALaunchAsALinkOnlyForOneUrlOfAConfiguredScheme) {
    auto const settings = deep_link::read_settings({ { "desktop", { { "schemes", { "vellora" } } } } });
    ASSERT_TRUE(settings) << settings.error();
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> link;
    };
    for (auto const& c : std::vector<Case> {
             { { "vellora", "vellora://open?doc=1" }, "vellora://open?doc=1" },
             { { "vellora", "VELLORA://open" }, "vellora://open" },
             { { "vellora", "vellora:settings" }, "vellora:settings" },
             { { "vellora", "https://example.com" }, std::nullopt },
             { { "vellora", "vellora://a", "vellora://b" }, std::nullopt },
             { { "vellora" }, std::nullopt },
             { { "vellora", "notes.md" }, std::nullopt },
             { { "vellora", "/home/u/vellora:notes.md" }, std::nullopt },
             { { "vellora", "vellora://[::1/x" }, std::nullopt },
         }) {
        SCOPED_TRACE(c.argv.back());
        EXPECT_EQ(deep_link::link_in_arguments(c.argv, *settings), c.link);
    }

    deep_link::DeepLinks links(*settings);
    EXPECT_FALSE(links.take_arguments({ "vellora", "notes.md" }));
    EXPECT_FALSE(links.current());
    // take_arguments answers only this launch's link, while current keeps the last one found.
    EXPECT_EQ(links.take_arguments({ "vellora", "vellora://x" }), "vellora://x");
    EXPECT_FALSE(links.take_arguments({ "vellora" }));
    EXPECT_EQ(links.current(), "vellora://x") << "a launch without a link keeps the current one";
}

TEST(DeepLink, RefusesSettingsThatDoNotFit) {
    for (auto const& settings : std::vector<nlohmann::json> {
             nullptr, { { "desktop", "vellora" } }, { { "desktop", { { "schemes", "vellora" } } } },
             { { "desktop", { { "schemes", { 1 } } } } }, { { "mobile", nlohmann::json::array() } } }) {
        SCOPED_TRACE(settings.dump());
        auto const read = deep_link::read_settings(settings);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().starts_with("The deep-link settings are invalid: "));
    }
}
