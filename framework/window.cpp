/*
 * Builds the address each window's page loads from, and decides from the text of a URI alone where
 * a web view may navigate. scheme_of extracts a lowercase scheme that is_external_url and
 * decide_navigation compare against fixed names, and is_app_url matches the application's origin
 * by prefix.
 */
#include "framework/window.h"

#include <algorithm>
#include <cctype>

namespace vellora::framework {

std::string page_url(WindowOptions const& window) {
    std::string_view page = window.page;
    while (page.starts_with('/'))
        page.remove_prefix(1);
    return std::string(app_origin) + "/" + std::string(page);
}

bool is_app_url(std::string_view uri) {
    if (!uri.starts_with(app_origin))
        return false;
    auto const rest = uri.substr(app_origin.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

static std::string scheme_of(std::string_view uri) {
    auto const colon = uri.find(':');
    // No colon, or a colon first (":x"), means no scheme; the empty result equals none of the
    // names compared against.
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme(uri.substr(0, colon));
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

bool is_external_url(std::string_view uri) {
    auto const scheme = scheme_of(uri);
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri, bool user_initiated) {
    // External addresses are handled before the new-window rule, so a clicked https link into a
    // new window still opens externally.
    if (is_external_url(uri))
        return user_initiated ? NavigationDecision::OpenExternally : NavigationDecision::Ignore;
    if (kind == NavigationKind::NewWindow)
        return NavigationDecision::Ignore;
    auto const scheme = scheme_of(uri);
    if (is_app_url(uri) || scheme == "about" || scheme == "blob" || scheme == "data")
        return NavigationDecision::Allow;
    return NavigationDecision::Ignore;
}

}
