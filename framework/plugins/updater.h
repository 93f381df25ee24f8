#pragma once

// The updater plugin: reads the update manifest from the configured endpoint, downloads the package of
// this platform, checks its minisign signature against the configured key and installs it. On Linux the
// package is the program's executable itself, and installing it replaces the running executable's file
// atomically (see framework/plugins/README.md); the new version runs from the next start.

#include "framework/plugins/minisign.h"
#include "framework/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::framework::plugins::updater {

struct Settings {
    std::vector<std::string> endpoints;
    minisign::PublicKey key;
};

// Reads the plugin's settings, {"endpoints": ["https://…/latest.json"], "pubkey": "<Base64 key file>"}.
// Fails with "The updater settings are invalid: …" when they do not fit, which stops the plugin's
// registration.
Result<Settings> read_settings(nlohmann::json const& settings);

// The manifest's name for this build's platform, such as "linux-x86_64".
std::string platform_key();

struct Update {
    std::string version;
    std::string current_version;
    std::string notes;
    std::optional<std::string> date;
    std::string url;
    // The Base64 text of the package's minisign signature file, as the manifest gives it.
    std::optional<std::string> signature;
};

// Reads an update manifest: `version`, `notes`, `pub_date` and, under `platforms`, this platform's
// `url` and `signature`. Answers none when its version is not newer than `current_version`. Fails with
// "The update manifest is invalid: …".
Result<std::optional<Update>> read_manifest(std::string_view text, std::string_view current_version);

// Addresses the updater fetches from: HTTPS, or plain HTTP to this machine's loopback address only.
bool is_allowed_address(std::string_view url);

// Fetches the manifest from the endpoints in order, the first answer counting. Fails with "Failed to
// check for updates: …".
Result<std::optional<Update>> check(Settings const& settings, std::string_view current_version);

// Downloads the package, checks its signature with the settings' key and only then installs it over
// `executable`. Fails with "Failed to download the update: …", "The update was refused: …" (no
// signature, or one that does not verify) or "Failed to install the update: …"; the executable is
// untouched after any failure.
Result<void> download_and_install(Update const& update, Settings const& settings, std::filesystem::path const& executable);

// Checks a downloaded package's signature: "The update was refused: …" unless it verifies and its
// trusted comment names, in a "version:" field, a version newer than the running one.
Result<void> verify_package(std::string_view package, Update const& update, Settings const& settings);

// Replaces `executable` with the package: written beside it, flushed, given the old file's permission
// bits and renamed over it. Fails with "Failed to install the update: …".
Result<void> install(std::string_view package, std::filesystem::path const& executable);

// The plugin's state: the settings, the running version and executable, and the updates that `check`
// found, by the id the page gets for them.
class Updater {
public:
    Updater(Settings settings, std::string current_version, std::filesystem::path executable)
        : m_settings(std::move(settings))
        , m_current_version(std::move(current_version))
        , m_executable(std::move(executable)) { }

    Result<std::optional<std::pair<std::uint64_t, Update>>> check();
    // Fails with "The update is no longer available." for an id that `check` did not give.
    Result<void> download_and_install(std::uint64_t id);

private:
    Settings m_settings;
    std::string m_current_version;
    std::filesystem::path m_executable;
    std::mutex m_mutex;
    std::map<std::uint64_t, Update> m_updates;
    std::uint64_t m_last_id { 0 };
};

}
