/*
 * Checks a server for a newer build of the running program, verifies the downloaded package's
 * minisign signature and puts it in place of the executable. check tries the configured endpoints
 * in turn and fetches a JSON manifest, then uses Version to decide whether its version is newer
 * than the running one. The Updater keeps each found update under a new id until
 * download_and_install is asked for that id. That step fetches the package and refuses it unless
 * the signature holds and the version in the signed trusted comment is newer, then replaces the
 * executable atomically. Every fetch follows redirects itself so that each address passes
 * is_allowed_address.
 */
#include "framework/plugins/updater.h"

#include "framework/plugins/support.h"

#include <libsoup/soup.h>

#include <charconv>
#include <memory>

namespace vellora::framework::plugins::updater {

using Json = nlohmann::json;

// Upper bounds on a download: 1 MiB for a manifest, 512 MiB for a package; fetch fails as soon as
// a body passes them.
static constexpr size_t largest_manifest = 1 << 20;
static constexpr size_t largest_package = size_t(512) << 20;
// Redirects followed per fetch; the loop in fetch makes at most one more request than this.
static constexpr int most_redirects = 10;

template<typename T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template<typename T>
using Owned = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Refuses the settings unless "endpoints" is a non-empty list whose every entry passes
// is_allowed_address, and "pubkey" is a string that minisign accepts as a public key. The first
// failing entry ends the check.
Result<Settings> read_settings(Json const& settings) {
    auto const invalid = [](std::string const& reason) { return failure("The updater settings are invalid: " + reason); };
    if (!settings.is_object() || !settings.contains("endpoints") || !settings["endpoints"].is_array() || settings["endpoints"].empty())
        return invalid("\"endpoints\" must be a list of addresses.");
    Settings result;
    for (auto const& endpoint : settings["endpoints"]) {
        if (!endpoint.is_string() || !is_allowed_address(endpoint.get<std::string>()))
            return invalid("every endpoint must be an HTTPS address.");
        result.endpoints.push_back(endpoint.get<std::string>());
    }
    if (!settings.contains("pubkey") || !settings["pubkey"].is_string())
        return invalid("\"pubkey\" must be the text of a public key.");
    auto key = minisign::read_public_key(settings["pubkey"].get<std::string>());
    if (!key)
        return invalid(key.error());
    result.key = *key;
    return result;
}

// The key looked up under "platforms" in the manifest, chosen at compile time from the target
// architecture.
std::string platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

// A semantic version: three numbers, and an optional pre-release part that sorts before the release.
struct Version {
    std::uint64_t major { 0 }, minor { 0 }, patch { 0 };
    std::string pre_release;

    // Accepts an optional leading v and drops build metadata after "+". The text after the first
    // "-" becomes the pre-release part. What remains must be exactly three dot-separated numbers
    // without leading zeros. For "v1.2.3-rc.1+b5" it gives 1, 2, 3 and "rc.1"; "1.2", "1.02.3" and
    // "1.2.3-" give none.
    static std::optional<Version> parse(std::string_view text) {
        if (text.starts_with('v'))
            text.remove_prefix(1);
        if (auto const build = text.find('+'); build != std::string_view::npos)
            text = text.substr(0, build);  // build metadata does not order versions
        Version version;
        if (auto const dash = text.find('-'); dash != std::string_view::npos) {
            version.pre_release = std::string(text.substr(dash + 1));
            text = text.substr(0, dash);
            if (version.pre_release.empty())
                return std::nullopt;
        }
        std::uint64_t* parts[] = { &version.major, &version.minor, &version.patch };
        for (size_t i = 0; i < 3; ++i) {
            auto const end = text.find('.');
            auto const part = text.substr(0, end);
            if (part.empty() || (part.size() > 1 && part.front() == '0'))
                return std::nullopt;
            auto const [rest, error] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
            if (error != std::errc() || rest != part.data() + part.size())
                return std::nullopt;
            if ((i < 2) != (end != std::string_view::npos))
                return std::nullopt;
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
        return version;
    }

    // Pre-release parts compare by their dot-separated identifiers: numbers numerically, below words.
    static int compare_pre_release(std::string_view a, std::string_view b) {
        while (!a.empty() && !b.empty()) {
            auto const split = [](std::string_view& text) {
                auto const dot = text.find('.');
                auto part = text.substr(0, dot);
                text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
                return part;
            };
            auto const x = split(a), y = split(b);
            bool const x_number = x.find_first_not_of("0123456789") == std::string_view::npos;
            bool const y_number = y.find_first_not_of("0123456789") == std::string_view::npos;
            // Numbers without leading zeros compare by length first, then by text, so "2" is below
            // "10". A number sorts below a word, so "1" is below "alpha".
            if (x_number && y_number && x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (x_number != y_number)
                return x_number ? -1 : 1;
            if (int const order = x.compare(y); order != 0)
                return order < 0 ? -1 : 1;
        }
        // When all shared identifiers are equal, the side with fewer identifiers is lower: "alpha"
        // is below "alpha.1".
        return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
    }

    bool newer_than(Version const& other) const {
        if (major != other.major)
            return major > other.major;
        if (minor != other.minor)
            return minor > other.minor;
        if (patch != other.patch)
            return patch > other.patch;
        // With equal numbers a release is newer than any pre-release of it: 1.2.0 is newer than
        // 1.2.0-rc.1.
        if (pre_release.empty() != other.pre_release.empty())
            return pre_release.empty();
        return compare_pre_release(pre_release, other.pre_release) > 0;
    }
};

// The "version:" field of a trusted comment, whose fields are separated by tabs (minisign's own form)
// or blanks; none when it has no such field.
static std::optional<std::string> signed_version_of(std::string_view trusted_comment) {
    // For "file:app\tversion:1.4.0" the second field gives "1.4.0"; only the first version field
    // counts.
    while (!trusted_comment.empty()) {
        auto const end = trusted_comment.find_first_of("\t ");
        auto const field = trusted_comment.substr(0, end);
        if (field.starts_with("version:"))
            return std::string(field.substr(8));
        trusted_comment = end == std::string_view::npos ? std::string_view() : trusted_comment.substr(end + 1);
    }
    return std::nullopt;
}

Result<std::optional<Update>> read_manifest(std::string_view text, std::string_view current_version) {
    auto const invalid = [](std::string const& reason) { return failure("The update manifest is invalid: " + reason); };
    // Parsing without exceptions yields a discarded value on bad JSON, which is not an object and
    // so is reported as not a JSON object.
    auto const manifest = Json::parse(text, nullptr, false);
    if (!manifest.is_object())
        return invalid("it is not a JSON object.");
    if (!manifest.contains("version") || !manifest["version"].is_string())
        return invalid("it has no version.");
    auto const offered_text = manifest["version"].get<std::string>();
    auto const offered = Version::parse(offered_text);
    if (!offered)
        return invalid("\"" + offered_text + "\" is not a version number.");
    auto const current = Version::parse(current_version);
    if (!current)
        return invalid("the running version \"" + std::string(current_version) + "\" is not a version number.");
    // An offer that is not newer, the same version included, is no update rather than a failure,
    // so the platform entry is checked only for newer versions.
    if (!offered->newer_than(*current))
        return std::optional<Update>();

    Update update;
    // The reported version drops a leading v, so "v2.0.0" becomes "2.0.0".
    update.version = offered_text.starts_with('v') ? offered_text.substr(1) : offered_text;
    update.current_version = std::string(current_version);
    if (manifest.contains("notes") && manifest["notes"].is_string())
        update.notes = manifest["notes"].get<std::string>();
    if (manifest.contains("pub_date") && manifest["pub_date"].is_string())
        update.date = manifest["pub_date"].get<std::string>();
    auto const platform = platform_key();
    if (!manifest.contains("platforms") || !manifest["platforms"].is_object() || !manifest["platforms"].contains(platform))
        return invalid("it offers no package for " + platform + ".");
    auto const& entry = manifest["platforms"][platform];
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string())
        return invalid("the package for " + platform + " has no address.");
    update.url = entry["url"].get<std::string>();
    // A missing or empty signature leaves the update unsigned. verify_package then refuses it, so
    // such an update can be reported but download_and_install will not install it.
    if (entry.contains("signature") && entry["signature"].is_string() && !entry["signature"].get<std::string>().empty())
        update.signature = entry["signature"].get<std::string>();
    return std::optional<Update>(std::move(update));
}

bool is_allowed_address(std::string_view url) {
    // Parsed with GLib's URI parser; an address without a host, such as a bare path, is refused.
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
    if (!uri || !g_uri_get_host(uri.get()))
        return false;
    std::string_view const scheme = g_uri_get_scheme(uri.get());
    std::string_view const host = g_uri_get_host(uri.get());
    if (scheme == "https")
        return !host.empty();
    // An update server on this machine itself (the tests' server) cannot be reached by anyone between.
    return scheme == "http" && (host == "127.0.0.1" || host == "::1" || host == "localhost");
}

// Fetches an address into memory, following redirects by hand so that every address on the way is
// checked before it is asked. The message is the reason alone.
static Result<std::string> fetch(std::string url, size_t largest) {
    // One session serves every hop of the redirect chain, with 60-second timeouts.
    Owned<SoupSession> session(soup_session_new_with_options("timeout", 60, "idle-timeout", 60, "user-agent", "Vellora updater", nullptr));
    for (int redirect = 0; redirect <= most_redirects; ++redirect) {
        if (!is_allowed_address(url))
            return failure("the address " + url + " is not an HTTPS address.");
        Owned<SoupMessage> message(soup_message_new("GET", url.c_str()));
        if (!message)
            return failure("the address " + url + " is malformed.");
        // Automatic redirects are switched off so that the loop sees each Location and checks the
        // next address before asking it.
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        GError* raw_error = nullptr;
        Owned<GInputStream> stream(soup_session_send(session.get(), message.get(), nullptr, &raw_error));
        std::unique_ptr<GError, GErrorFree> error(raw_error);
        if (!stream)
            return failure(error ? error->message : "the request failed.");
        auto const status = soup_message_get_status(message.get());
        if (SOUP_STATUS_IS_REDIRECTION(status)) {
            char const* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
            if (!location)
                return failure("the server redirected without an address.");
            // A relative Location is resolved against the current address, so a bare path keeps
            // the scheme and host of the address that redirected.
            std::unique_ptr<char, decltype(&g_free)> next(g_uri_resolve_relative(url.c_str(), location, G_URI_FLAGS_NONE, nullptr), &g_free);
            if (!next)
                return failure("the server redirected to a malformed address.");
            url = next.get();
            continue;
        }
        if (status != SOUP_STATUS_OK) {
            char const* reason = soup_message_get_reason_phrase(message.get());
            return failure("the server answered " + std::to_string(status) + (reason && *reason ? " " + std::string(reason) : "") + ".");
        }
        std::string body;
        char buffer[65536];
        for (;;) {
            GError* read_error_raw = nullptr;
            gssize const count = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &read_error_raw);
            std::unique_ptr<GError, GErrorFree> read_error(read_error_raw);
            if (count < 0)
                return failure(read_error ? read_error->message : "the download broke off.");
            if (count == 0)
                return body;
            body.append(buffer, static_cast<size_t>(count));
            // The limit is tested after each appended chunk, so the body may pass it by at most
            // one 64 KiB chunk before the failure.
            if (body.size() > largest)
                return failure("the answer is larger than " + std::to_string(largest >> 20) + " MiB.");
        }
    }
    return failure("the server redirected too often.");
}

// Tries the endpoints in order and stops at the first that answers. A manifest that then proves
// invalid is returned as a failure, not retried on the next endpoint. Only fetch failures move on,
// and the last of them is reported if every endpoint fails.
Result<std::optional<Update>> check(Settings const& settings, std::string_view current_version) {
    std::string last_error = "no endpoint is configured.";
    for (auto const& endpoint : settings.endpoints) {
        auto manifest = fetch(endpoint, largest_manifest);
        if (!manifest) {
            last_error = manifest.error();
            continue;
        }
        return read_manifest(*manifest, current_version);
    }
    return failure("Failed to check for updates: " + last_error);
}

// All checks come before any write. The base64 signature decodes to a minisign signature file, and
// minisign::verify checks it over the whole package with the configured key. Its trusted comment
// must then name a version newer than the running one.
Result<void> verify_package(std::string_view package, Update const& update, Settings const& settings) {
    if (!update.signature)
        return failure("The update was refused: it has no signature.");
    auto const signature_file = minisign::decode_base64(*update.signature);
    if (!signature_file)
        return failure("The update was refused: the signature is malformed.");
    auto const trusted_comment = minisign::verify(package, *signature_file, settings.key);
    if (!trusted_comment)
        return failure("The update was refused: " + trusted_comment.error());
    // The manifest beside the package is not signed: only the version in the trusted comment says which
    // version the package is, so an older signed package offered as a newer one is refused here.
    auto const signed_version = signed_version_of(*trusted_comment);
    if (!signed_version)
        return failure("The update was refused: the signature names no version.");
    auto const signed_number = Version::parse(*signed_version);
    if (!signed_number)
        return failure("The update was refused: the signed version \"" + *signed_version + "\" is not a version number.");
    auto const current = Version::parse(update.current_version);
    if (!current || !signed_number->newer_than(*current))
        return failure("The update was refused: the signed version " + *signed_version + " is not newer than the running version " + update.current_version + ".");
    return {};
}

Result<void> install(std::string_view package, std::filesystem::path const& executable) {
    // The package must begin with the ELF magic bytes, as a Linux executable does, before it
    // replaces the program.
    if (!package.starts_with("\x7f" "ELF"))
        return failure("Failed to install the update: the package is not a program for this system.");
    // Mode 0755 applies only if the executable does not exist; otherwise write_atomically keeps
    // its current permission bits.
    if (auto written = write_atomically(executable, package, 0755); !written)
        return failure("Failed to install the update: " + written.error());
    return {};
}

Result<void> download_and_install(Update const& update, Settings const& settings, std::filesystem::path const& executable) {
    auto package = fetch(update.url, largest_package);
    if (!package)
        return failure("Failed to download the update: " + package.error());
    VELLORA_TRY(verify_package(*package, update, settings));
    return install(*package, executable);
}

Result<std::optional<std::pair<std::uint64_t, Update>>> Updater::check() {
    auto update = VELLORA_TRY(updater::check(m_settings, m_current_version));
    if (!update)
        return std::optional<std::pair<std::uint64_t, Update>>();
    // Each found update is stored under a fresh id, counting up from 1, so a later
    // download_and_install names exactly this manifest's offer.
    std::lock_guard lock(m_mutex);
    auto const id = ++m_last_id;
    m_updates[id] = *update;
    return std::optional(std::pair(id, std::move(*update)));
}

Result<void> Updater::download_and_install(std::uint64_t id) {
    Update update;
    {
        // The update is copied under the lock, and the lock is released before the download, so
        // other calls do not wait on the fetch.
        std::lock_guard lock(m_mutex);
        auto const found = m_updates.find(id);
        if (found == m_updates.end())
            return failure("The update is no longer available.");
        update = found->second;
    }
    return updater::download_and_install(update, m_settings, m_executable);
}

}
