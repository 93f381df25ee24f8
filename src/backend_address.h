#pragma once

// The backend deployment the pages talk to, and the content-security policy of the application's pages
// that follows from it.

#include "framework/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellora::backend_address {

// The hosted deployment, used unless VELLORA_BACKEND_URL names another.
inline constexpr std::string_view hosted = "https://vellora.convex.cloud";

// The deployment address of a setting, without a trailing "/": https with a host name and an optional
// port, or http for a loopback host only (the local stand-in), since the sign-in tokens travel to it.
// Nothing else: no path, query, fragment or user name.
Result<std::string> parse(std::string_view setting);

// The address VELLORA_BACKEND_URL names, else the hosted one; an unusable value is reported on standard
// error and the hosted address used.
std::string from_environment();

// The public-docs site's base address that VELLORA_PUBLIC_DOCS_URL names, under the rules of `parse`;
// none when it is unset or unusable (reported on standard error), and the page then links to its local
// development address.
std::optional<std::string> public_docs_from_environment();

// The policy of every application page: scripts and styles of the program only (styles also inline:
// the editor and the interface set them), images also from the web (published and avatar images),
// connections to the program's own schemes and the deployment (its sync socket, function calls, HTTP
// actions and uploads), no plugins, no framing by others.
std::string content_security_policy(std::string_view deployment);

}
