/*
 * Resolves named base folders for a Linux desktop and works on paths as plain strings.
 * resolve_directory maps each BaseDirectory to an environment variable, an XDG user-dirs entry,
 * the account's home folder or the app's own folders, and every answer passes through normalize.
 * The string helpers treat '/' as the only separator and never touch the file system, except
 * resolve, which reads the current folder when the segments stay relative.
 */
#include "framework/plugins/path.h"

#include "framework/plugins/support.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace vellora::framework::plugins::path {

// The names pages use for the base folders; the lookup below walks them in order and yields
// nothing for a name not listed.
static constexpr std::array<std::pair<std::string_view, BaseDirectory>, 10> base_directory_names { {
    { "home", BaseDirectory::Home },
    { "desktop", BaseDirectory::Desktop },
    { "document", BaseDirectory::Document },
    { "download", BaseDirectory::Download },
    { "appData", BaseDirectory::AppData },
    { "appCache", BaseDirectory::AppCache },
    { "appConfig", BaseDirectory::AppConfig },
    { "appLocalData", BaseDirectory::AppLocalData },
    { "appLog", BaseDirectory::AppLog },
    { "temp", BaseDirectory::Temp },
} };

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
    for (auto const& [known, directory] : base_directory_names)
        if (known == name)
            return directory;
    return std::nullopt;
}

static std::optional<std::string> environment(char const* name) {
    char const* value = std::getenv(name);
    // An empty variable counts as unset, so HOME set to nothing falls back to the account entry.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

static std::optional<std::string> home_folder() {
    if (auto home = environment("HOME"))
        return home;
    // No HOME (a service started without one): the account's entry still names the folder.
    std::array<char, 4096> buffer {};
    passwd entry {};
    passwd* found = nullptr;
    // The 4096-byte buffer holds the entry's strings; if it is too small the call fails and the
    // home folder is reported missing.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path (a relative one is ignored, as the
// rules require), else the fallback below the home folder.
static std::optional<std::string> xdg_base(char const* variable, char const* below_home) {
    // With XDG_CONFIG_HOME unset and HOME=/home/u, the answer is /home/u/.config.
    if (auto value = environment(variable); value && value->front() == '/')
        return value;
    if (auto home = home_folder())
        return normalize(*home + "/" + below_home);
    return std::nullopt;
}

// A user folder from "user-dirs.dirs": lines such as XDG_DESKTOP_DIR="$HOME/Desktop", the value either
// absolute or relative to $HOME. Absent, unreadable or malformed entries fall back to ~/<fallback>.
static std::optional<std::string> user_folder(std::string_view key, char const* fallback) {
    auto const home = home_folder();
    if (auto config = xdg_base("XDG_CONFIG_HOME", ".config")) {
        std::ifstream file(*config + "/user-dirs.dirs");
        for (std::string line; std::getline(file, line);) {
            // For XDG_DESKTOP_DIR="$HOME/Desktop" the key is 15 characters, so position 15 must be
            // '=', 16 the opening quote and the last character the closing quote; a longer key
            // sharing the prefix fails the '=' test.
            if (!line.starts_with(key) || line.size() < key.size() + 3 || line[key.size()] != '=' || line[key.size() + 1] != '"' || line.back() != '"')
                continue;
            // The text between the quotes: for that 31-character line, 31 - 15 - 3 = 13
            // characters, "$HOME/Desktop".
            std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
            // $HOME must stand alone or before a slash, so "$HOMEX" is not expanded; other
            // relative values are skipped and the scan goes on, so the first usable line wins.
            if (value.starts_with("$HOME") && home && (value.size() == 5 || value[5] == '/'))
                return normalize(*home + value.substr(5));
            if (value.starts_with("/"))
                return normalize(value);
        }
    }
    // Reached when the file is absent, unreadable or has no usable entry for the key.
    if (home)
        return normalize(*home + "/" + fallback);
    return std::nullopt;
}

static Result<std::string> from_app(Result<std::filesystem::path> folder, char const* below = nullptr) {
    if (!folder)
        return failure(folder.error());
    return normalize(below ? (*folder / below).string() : folder->string());
}

Result<std::string> resolve_directory(BaseDirectory directory, AppHandle const& app, std::string_view identifier) {
    std::optional<std::string> found;
    // Only the wording for the failure message at the end.
    char const* name = "";
    switch (directory) {
    case BaseDirectory::Home:
        found = home_folder(), name = "home";
        break;
    case BaseDirectory::Desktop:
        found = user_folder("XDG_DESKTOP_DIR", "Desktop"), name = "desktop";
        break;
    case BaseDirectory::Document:
        found = user_folder("XDG_DOCUMENTS_DIR", "Documents"), name = "documents";
        break;
    case BaseDirectory::Download:
        found = user_folder("XDG_DOWNLOAD_DIR", "Downloads"), name = "downloads";
        break;
    case BaseDirectory::AppData:
    // Both names resolve to the app data folder.
    case BaseDirectory::AppLocalData:
        return from_app(app.app_data_dir());
    case BaseDirectory::AppCache:
        return from_app(app.app_cache_dir());
    case BaseDirectory::AppLog:
        // Logs go in a "logs" folder inside the app data folder.
        return from_app(app.app_data_dir(), "logs");
    case BaseDirectory::AppConfig:
        if (auto config = xdg_base("XDG_CONFIG_HOME", ".config"))
            found = *config + "/" + std::string(identifier);
        name = "configuration";
        break;
    case BaseDirectory::Temp:
        // TMPDIR is used as given, even when relative; normalize still applies to it.
        found = environment("TMPDIR").value_or("/tmp"), name = "temporary";
        break;
    }
    if (!found)
        return failure("The " + std::string(name) + " folder cannot be located.");
    return normalize(*found);
}

static std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    // start <= size lets the last segment be read; empty segments from doubled or trailing slashes
    // are skipped, so "a//b/" gives "a" and "b".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

std::string normalize(std::string_view path) {
    bool const absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    for (auto segment : segments_of(path)) {
        if (segment == ".")
            continue;
        // A ".." removes the previous kept segment; at the top it is dropped for absolute paths
        // ("/a/../../b" gives "/b") and kept for relative ones ("../a/../.." gives "../..").
        if (segment == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(segment);
            continue;
        }
        kept.push_back(segment);
    }
    std::string normalized = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            normalized += '/';
        normalized += kept[i];
    }
    // Nothing left means the current folder, so "a/.." gives ".".
    return normalized.empty() ? "." : normalized;
}

std::string join(std::vector<std::string> const& segments) {
    std::string joined;
    for (auto const& segment : segments) {
        // Empty segments are skipped, and a later absolute segment does not restart the path:
        // ["a", "/x"] gives "a/x".
        if (segment.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += segment;
    }
    return normalize(joined);
}

Result<std::string> resolve(std::vector<std::string> const& segments) {
    std::string resolved;
    // Walks from the last segment backwards and stops once the text is absolute: ["/a", "b", "/c",
    // "d"] gives "/c/d".
    for (auto it = segments.rbegin(); it != segments.rend() && !is_absolute(resolved); ++it)
        if (!it->empty())
            resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (!is_absolute(resolved)) {
        std::error_code error;
        auto const current = std::filesystem::current_path(error);
        if (error)
            return failure("Failed to read the current folder: " + system_message(error.value()));
        // Still relative after all segments, so the current folder is put in front.
        resolved = current.string() + "/" + resolved;
    }
    return normalize(resolved);
}

// The path without its trailing separators ("/" stays "/").
static std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

Result<std::string> dirname(std::string_view path) {
    auto const text = trimmed(path);
    size_t const slash = text.rfind('/');
    // "/" and a name with no slash have no parent.
    if (text.empty() || text == "/" || slash == std::string_view::npos)
        return failure("The path has no parent folder.");
    // "/a/b/" gives "/a", "/a" gives "/" from its empty parent, and "a//b" gives "a" after
    // trimming.
    auto parent = trimmed(text.substr(0, slash));
    return std::string(parent.empty() ? "/" : parent);
}

Result<std::string> basename(std::string_view path, std::optional<std::string_view> extension) {
    auto const text = trimmed(path);
    if (text.empty() || text == "/")
        return failure("The path has no last segment.");
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole text is the name.
    auto name = text.substr(text.rfind('/') + 1);
    // The extension is removed only when the name is longer than it: ("a.txt", ".txt") gives "a",
    // while (".txt", ".txt") stays ".txt".
    if (extension && !extension->empty() && name.size() > extension->size() && name.ends_with(*extension))
        name.remove_suffix(extension->size());
    return std::string(name);
}

std::string extname(std::string_view path) {
    auto const text = trimmed(path);
    auto const name = text.substr(text.rfind('/') + 1);
    // The text after the last dot, without the dot: "archive.tar.gz" gives "gz", and a leading dot
    // as in ".bashrc" gives no extension.
    size_t const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return "";
    return std::string(name.substr(dot + 1));
}

bool is_absolute(std::string_view path) {
    return path.starts_with('/');
}

}
