/*
 * Parses the text values the configuration holds (URLs, semantic versions, the updater's minisign
 * public key) and assembles the ApplicationContext from the built-in configuration.
 * generate_context takes the built-in Config and lets ContextSettings, normally read from the
 * environment, overwrite the updater's key and endpoints inside the plugin's JSON section. It then
 * checks that the resulting key parses, compiles the built-in capability and parses the version
 * into PackageInfo. Every parser returns a Result that carries a message for the user, and
 * generate_context stops at the first failure through VELLORA_TRY.
 */
#include "configuration/context.h"

#include "configuration/authority.h"
#include "configuration/built_in.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vellora::configuration {

static bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Lower-cases ASCII letters only; every other byte, UTF-8 sequences included, is copied unchanged.
static std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

Result<Url> parse_url(std::string_view text) {
    auto const bad = [&] { return failure("\"" + std::string(text) + "\" is not a URL of the form scheme://host[:port][/path]."); };
    auto const separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0 || !is_ascii_letter(text[0]))
        return bad();
    auto const scheme = text.substr(0, separator);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; }))
        return bad();
    auto rest = text.substr(separator + 3);
    // The path is everything from the first "/" after "://" on, query and fragment included; with
    // no "/" it is "/".
    auto const path_start = rest.find('/');
    auto authority = rest.substr(0, path_start);
    auto const path = path_start == std::string_view::npos ? std::string_view("/") : rest.substr(path_start);

    Url url { std::string(text), lower_case(scheme), {}, std::nullopt, std::string(path) };
    // The last colon separates the port. from_chars into a 16-bit value fails above 65535, and the
    // end check rejects trailing non-digits, so "host:" and "host:80x" both fail.
    if (auto const colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto const digits = authority.substr(colon + 1);
        std::uint16_t port = 0;
        auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return bad();
        url.port = port;
        authority = authority.substr(0, colon);
    }
    // Only letters, digits, "." and "-" are allowed in the host, so a user part ("user@host") or a
    // bracketed address fails here.
    if (authority.empty() || !std::all_of(authority.begin(), authority.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '-'; }))
        return bad();
    url.host = lower_case(authority);
    return url;
}

// A number of a version: digits, with no leading zero unless it is "0".
static std::optional<std::uint64_t> version_number(std::string_view digits) {
    // "0" passes, while "01" and "" fail.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars fails with an error on a value past the 64-bit range, so an oversized number is
    // rejected rather than wrapped.
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Dot-separated identifiers of letters, digits and "-"; in a pre-release, a numeric one has no leading zero.
static bool valid_identifiers(std::string_view text, bool pre_release) {
    // An empty identifier fails, which covers empty text, a leading or trailing dot and "..".
    size_t start = 0;
    while (true) {
        auto const end = std::min(text.find('.', start), text.size());
        auto const identifier = text.substr(start, end - start);
        if (identifier.empty()
            || !std::all_of(identifier.begin(), identifier.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-'; }))
            return false;
        // Only all-digit identifiers get the leading-zero check, and only in a pre-release: "01"
        // fails there but passes in build metadata, and "alpha01" passes in both.
        if (pre_release && std::all_of(identifier.begin(), identifier.end(), is_ascii_digit) && !version_number(identifier))
            return false;
        if (end == text.size())
            return true;
        start = end + 1;
    }
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto const bad = [&] { return failure("\"" + std::string(text) + "\" is not a semantic version."); };
    auto core = text;
    std::string_view pre_release, build;
    // Build metadata is cut off first, so a "-" inside it stays there: "1.0.0+x-y" has build "x-y"
    // and no pre-release. The pre-release then runs from the first "-", so "1.0.0-rc-1" gives
    // "rc-1".
    if (auto const plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (!valid_identifiers(build, false))
            return bad();
    }
    if (auto const dash = core.find('-'); dash != std::string_view::npos) {
        pre_release = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (!valid_identifiers(pre_release, true))
            return bad();
    }
    auto const first = core.find('.');
    auto const second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos)
        return bad();
    auto const major = version_number(core.substr(0, first));
    auto const minor = version_number(core.substr(first + 1, second - first - 1));
    auto const patch = version_number(core.substr(second + 1));
    if (!major || !minor || !patch)
        return bad();
    return SemanticVersion { *major, *minor, *patch, std::string(pre_release), std::string(build) };
}

static std::optional<std::string> decode_base64(std::string_view text) {
    // Base64 yields 3 bytes per 4 characters, and the extra 3 leave room for unpadded input. The
    // buffer is cut to the decoded length below.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    char const* end = nullptr;
    // The end check requires sodium to have consumed the whole text, so any character it stops at
    // makes the decode fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text) {
    auto const bad = [](std::string_view reason) { return failure("The updater's public key is not valid: " + std::string(reason) + "."); };
    auto const file = decode_base64(base64_text);
    if (!file)
        return bad("it is not Base64 text");
    std::string_view lines = *file;
    // The decoded file needs a line break after its first line, and that line must start with the
    // "untrusted comment:" marker.
    auto const first_end = lines.find('\n');
    if (first_end == std::string_view::npos || !lines.starts_with("untrusted comment:"))
        return bad("it does not begin with an \"untrusted comment:\" line");
    auto key_line = lines.substr(first_end + 1);
    // A "\n" is trimmed and then a "\r", so a "\r\n" ending is accepted. Any further line stays in
    // `key_line` and makes its Base64 decode fail.
    if (key_line.ends_with('\n'))
        key_line.remove_suffix(1);
    if (key_line.ends_with('\r'))
        key_line.remove_suffix(1);
    auto const key = decode_base64(key_line);
    // 42 bytes are the 2-byte "Ed" tag, the 8-byte key id and the 32-byte key, copied out in that
    // order below.
    if (!key || key->size() != 42 || !key->starts_with("Ed"))
        return bad("its key line does not hold an Ed25519 key");
    MinisignPublicKey result {};
    std::copy_n(key->begin() + 2, 8, result.key_id.begin());
    std::copy_n(key->begin() + 10, 32, result.key.begin());
    return result;
}

// A variable that is set but empty counts as unset, so the built-in value stays.
ContextSettings ContextSettings::from_environment() {
    ContextSettings settings;
    if (char const* pubkey = std::getenv("VELLORA_UPDATER_PUBKEY"); pubkey && *pubkey)
        settings.updater_pubkey = pubkey;
    if (char const* endpoint = std::getenv("VELLORA_UPDATER_ENDPOINT"); endpoint && *endpoint)
        settings.updater_endpoint = endpoint;
    return settings;
}

// Linear search that returns the first window with the label, or null. The pointer points into
// `config` and is valid as long as this context is.
WindowConfig const* ApplicationContext::window(std::string_view label) const {
    auto const& windows = config.app.windows;
    auto const found = std::find_if(windows.begin(), windows.end(), [&](WindowConfig const& window) { return window.label == label; });
    return found == windows.end() ? nullptr : &*found;
}

Result<ApplicationContext> generate_context(framework::AssetTable const& assets, ContextSettings const& settings) {
    auto config = VELLORA_TRY(built_in_config());

    // The updater section must exist as a JSON object before any setting is written into it.
    auto const updater = config.plugins.find("updater");
    if (updater == config.plugins.end() || !updater->second.is_object())
        return failure("The configuration has no updater settings.");
    // Replacements are applied before the key check below, so a replaced key is validated as well.
    if (settings.updater_pubkey)
        updater->second["pubkey"] = *settings.updater_pubkey;
    // The whole endpoint list is replaced by a one-element array.
    if (settings.updater_endpoint)
        updater->second["endpoints"] = nlohmann::json::array({ *settings.updater_endpoint });
    auto const pubkey = updater->second.find("pubkey");
    if (pubkey == updater->second.end() || !pubkey->is_string())
        return failure("The updater's settings have no public key.");
    // The key is parsed only to validate it; the configuration keeps it as text.
    VELLORA_TRY(parse_minisign_public_key(pubkey->get<std::string>()));

    // Compiled before `capability_table()` is read for the context below.
    VELLORA_TRY(compile_built_in_capability());

    auto const package = built_in_package_text();
    PackageInfo package_info {
        std::string(package.name),
        VELLORA_TRY(parse_semantic_version(config.version)),
        package.authors,
        package.description,
        package.source_package_name,
    };
    // The context keeps the caller's asset table by address, so that table must outlive the
    // context.
    return ApplicationContext {
        std::move(config),
        std::move(package_info),
        &assets,
        built_in_default_window_icon(),
        std::nullopt,
        &capability_table(),
        MessagingPattern::Brownfield,
    };
}

}
