/*
 * Tests the backend address parser, the environment readers built on it, and the page content
 * security policy that takes its result. parse trims surrounding spaces and trailing slashes. It
 * takes https addresses and http ones on loopback hosts, and refuses paths, queries, user info,
 * bad or empty ports and stray characters. from_environment falls back to hosted when its variable
 * is missing or refused, while the docs reader gives nullopt instead.
 */
#include "src/backend_address.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vellora::backend_address {
namespace {

TEST(BackendAddress, TakesHostedAndLoopbackAddressesAndRefusesTheRest) {
    struct Case {
        char const* setting;
        char const* address;  // null: refused
    };
    Case const cases[] = {
        { "https://vellora.convex.cloud", "https://vellora.convex.cloud" },
        { "  https://other-deployment.convex.cloud/ ", "https://other-deployment.convex.cloud" },
        { "https://backend.example:8443", "https://backend.example:8443" },
        { "http://127.0.0.1:41234", "http://127.0.0.1:41234" },
        { "http://localhost:3210//", "http://localhost:3210" },
        { "http://[::1]", "http://[::1]" },
        { "http://backend.example", nullptr },  // the tokens would travel in the clear
        { "ftp://127.0.0.1", nullptr },
        { "https://", nullptr },
        { "https://host/path", nullptr },
        { "https://host?x=1", nullptr },
        { "https://user@host", nullptr },
        { "https://host:", nullptr },
        { "https://host:99999", nullptr },
        { "https://host:80a", nullptr },
        { "https://ho st", nullptr },
        { "https://host; script-src *", nullptr },  // nothing may reach the page policy but an address
        { "https://.host", nullptr },
        { "", nullptr },
    };
    // parse's result converts to true on success and then dereferences to the address; on failure,
    // error() holds the reason.
    for (auto const& [setting, address] : cases) {
        auto const parsed = parse(setting);
        if (address) {
            ASSERT_TRUE(parsed) << setting << ": " << parsed.error();
            EXPECT_EQ(*parsed, address) << setting;
        } else {
            // The streamed message is evaluated only when the expectation fails, that is when
            // parse accepted the setting, so *parsed is read only then.
            EXPECT_FALSE(parsed) << setting << " was taken as " << *parsed;
        }
    }
}

// The second value is plain http to a host that is not loopback, which parse refuses, so the
// result is hosted rather than an error.
TEST(BackendAddress, TheEnvironmentNamesTheAddressAndAnUnusableOneFallsBackToTheHostedOne) {
    ::setenv("VELLORA_BACKEND_URL", "http://127.0.0.1:5000/", 1);
    EXPECT_EQ(from_environment(), "http://127.0.0.1:5000");
    ::setenv("VELLORA_BACKEND_URL", "http://elsewhere.example", 1);
    EXPECT_EQ(from_environment(), hosted);
    ::unsetenv("VELLORA_BACKEND_URL");
    EXPECT_EQ(from_environment(), hosted);
}

// Trimming applies here too. There is no fallback: an unusable or missing value gives nullopt.
TEST(BackendAddress, ThePublicDocsAddressComesFromTheEnvironmentWhenUsable) {
    ::setenv("VELLORA_PUBLIC_DOCS_URL", " https://docs.example/ ", 1);
    EXPECT_EQ(public_docs_from_environment(), "https://docs.example");
    ::setenv("VELLORA_PUBLIC_DOCS_URL", "javascript:alert(1)", 1);
    EXPECT_EQ(public_docs_from_environment(), std::nullopt);
    ::unsetenv("VELLORA_PUBLIC_DOCS_URL");
    EXPECT_EQ(public_docs_from_environment(), std::nullopt);
}

// For an https address, connect-src holds the address, its wss form and a sibling host whose
// domain ends in .site instead of .cloud.
TEST(BackendAddress, ThePagePolicyAllowsTheDeploymentsAddressesAndNoOtherScripts) {
    auto const hosted_policy = content_security_policy("https://vellora.convex.cloud");
    EXPECT_NE(hosted_policy.find("connect-src 'self' vellora-asset: https://vellora.convex.cloud wss://vellora.convex.cloud https://vellora.convex.site;"), std::string::npos)
        << hosted_policy;
    EXPECT_NE(hosted_policy.find("script-src 'self';"), std::string::npos);
    EXPECT_NE(hosted_policy.find("object-src 'none'"), std::string::npos);
    EXPECT_EQ(hosted_policy.find("unsafe-eval"), std::string::npos);

    // For loopback http, the websocket form is ws, and no sibling host appears in the matched
    // text.
    auto const local = content_security_policy("http://127.0.0.1:41234");
    EXPECT_NE(local.find("connect-src 'self' vellora-asset: http://127.0.0.1:41234 ws://127.0.0.1:41234;"), std::string::npos) << local;
}

}
}
