#pragma once

// The path plugin's operations: base folders and path arithmetic on texts, as the page's `join`,
// `normalize`, `dirname`, `basename`, `isAbsolute` and `resolveDirectory` get them. The arithmetic is
// lexical (nothing is read from the disk) with "/" as the separator.

#include "framework/app_handle.h"
#include "framework/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework::plugins::path {

// The base folders the page can ask for, by the page's names: "home", "desktop", "document",
// "download", "appData", "appCache", "appConfig", "appLocalData", "appLog", "temp".
enum class BaseDirectory { Home, Desktop, Document, Download, AppData, AppCache, AppConfig, AppLocalData, AppLog, Temp };

std::optional<BaseDirectory> base_directory_from_name(std::string_view name);

// Resolves a base folder from the environment on every call: $HOME (else the account's home folder),
// the XDG user folders of "user-dirs.dirs" (desktop, documents, downloads, falling back to ~/Desktop and
// the like), and
// $TMPDIR (else /tmp). The application's data and cache folders are the ones `app` gives every other
// part of the program; the configuration folder is $XDG_CONFIG_HOME (else ~/.config) joined with
// `identifier`. Fails with "The <name> folder cannot be located." when nothing names it.
Result<std::string> resolve_directory(BaseDirectory directory, AppHandle const& app, std::string_view identifier);

// Resolves "." and "..", repeated and trailing separators. ".." above the root stays at the root; a
// relative path keeps its leading ".." segments. "" gives ".".
std::string normalize(std::string_view path);

// The non-empty segments joined with "/" and normalised; nothing to join gives ".".
std::string join(std::vector<std::string> const& segments);

// The segments resolved one after another against the current folder (an absolute one starts
// afresh), normalised: always an absolute path.
Result<std::string> resolve(std::vector<std::string> const& segments);

// The parent folder: "/a/b" gives "/a", "/a" gives "/". Fails with "The path has no parent folder."
// for "/", "" and a single relative segment.
Result<std::string> dirname(std::string_view path);

// The last segment, without `extension` when it ends with it (and is more than it). Fails with "The
// path has no last segment." for "/" and "".
Result<std::string> basename(std::string_view path, std::optional<std::string_view> extension = std::nullopt);

// The text after the last full stop of the last segment, without the dot; "" when there is none or
// the segment only begins with one (".env").
std::string extname(std::string_view path);

bool is_absolute(std::string_view path);

}
