/*
 * Validates deployment addresses taken from environment settings and builds the pages'
 * content-security policy from the chosen address. parse trims the setting, checks the scheme,
 * splits off and checks any port, checks the host, and returns the trimmed text itself. Both
 * environment readers report an unusable value on standard error and fall back.
 * content_security_policy expects an address of the form parse returns.
 */
#include "src/backend_address.h"

#include <cstdio>
#include <cstdlib>

namespace vellora::backend_address {

static bool is_host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

Result<std::string> parse(std::string_view setting) {
    while (!setting.empty() && (setting.front() == ' ' || setting.front() == '\t'))
        setting.remove_prefix(1);
    while (!setting.empty() && (setting.back() == ' ' || setting.back() == '\t' || setting.back() == '/'))
        setting.remove_suffix(1);
    std::string_view scheme;
    if (setting.starts_with("https://"))
        scheme = "https";
    else if (setting.starts_with("http://"))
        scheme = "http";
    else
        return failure("the address must begin with https://");
    // The 3 skips the "://" after the scheme name.
    std::string_view authority = setting.substr(scheme.size() + 3);
    if (authority.empty())
        return failure("the address names no host");
    std::string_view host = authority;
    std::string_view port;
    if (auto const colon = authority.rfind(':'); colon != std::string_view::npos && authority != "[::1]") {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        // At most five digits keeps atoi within range; "99999" passes here and is caught by the
        // 65535 check.
        if (port.empty() || port.size() > 5)
            return failure("the port is not a number");
        for (char c : port)
            if (c < '0' || c > '9')
                return failure("the port is not a number");
        if (std::atoi(std::string(port).c_str()) > 65535)
            return failure("the port is out of range");
    }
    // Loopback names skip the character check, which would refuse the brackets of "[::1]".
    bool const loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (!loopback) {
        if (host.empty() || host.front() == '.' || host.front() == '-')
            return failure("the host name is not valid");
        // Refusing every other character keeps out "@", "/", "?" and "#", and with them user
        // names, paths, queries and fragments.
        for (char c : host)
            if (!is_host_character(c))
                return failure("the address may name a host and a port only");
    }
    if (scheme == "http" && !loopback)
        return failure("plain http is accepted for this machine's own address only");
    // The trimmed text is returned as written, not rebuilt, so letter case and any explicit port
    // stay as given.
    return std::string(setting);
}

std::string from_environment() {
    char const* value = std::getenv("VELLORA_BACKEND_URL");
    // An unset and an empty variable both select the hosted address.
    if (!value || !*value)
        return std::string(hosted);
    auto address = parse(value);
    if (!address) {
        std::fprintf(stderr, "Ignoring VELLORA_BACKEND_URL (%s): %s; using %s.\n", value, address.error().c_str(), std::string(hosted).c_str());
        return std::string(hosted);
    }
    return *address;
}

std::optional<std::string> public_docs_from_environment() {
    char const* value = std::getenv("VELLORA_PUBLIC_DOCS_URL");
    if (!value || !*value)
        return std::nullopt;
    auto address = parse(value);
    if (!address) {
        std::fprintf(stderr, "Ignoring VELLORA_PUBLIC_DOCS_URL (%s): %s.\n", value, address.error().c_str());
        return std::nullopt;
    }
    return *address;
}

std::string content_security_policy(std::string_view deployment) {
    std::string const address(deployment);
    bool const secure = address.starts_with("https://");
    std::string const authority = address.substr(secure ? 8 : 7);
    std::string backend = address + " " + (secure ? "wss://" : "ws://") + authority;
    // The HTTP actions of a hosted deployment have a host of their own.
    constexpr std::string_view cloud = ".convex.cloud";
    // A host ending in the cloud suffix is also allowed under the same name with the site suffix,
    // over https.
    if (authority.ends_with(cloud))
        backend += " https://" + authority.substr(0, authority.size() - cloud.size()) + ".convex.site";
    return "default-src 'self'; "
           "script-src 'self'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' vellora-asset: data: blob: https: http: " + address + "; "
           "media-src 'self' vellora-asset: blob:; "
           "font-src 'self' data:; "
           "connect-src 'self' vellora-asset: " + backend + "; "
           "frame-src 'self' vellora-asset: blob:; "
           "object-src 'none'; "
           "base-uri 'self'; "
           "form-action 'self'; "
           "frame-ancestors 'none'";
}

}
