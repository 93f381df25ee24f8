#pragma once

// The file-system plugin's operations, without a window: what the page's `readDir`, `readFile`,
// `writeTextFile`, `rename` and the rest do. Paths are absolute texts as the page names them. Every
// failure is one message: "Failed to <action> \"<path>\": <the system's text>".

#include "framework/channel_wire.h"
#include "framework/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework::plugins::fs {

// An entry of a folder listing. The kind is the entry's own: a symbolic link is reported as a link and
// is neither a file nor a folder, so that walking a listing never follows a link into a loop.
struct DirEntry {
    std::string name;
    bool is_directory { false };
    bool is_file { false };
    bool is_symlink { false };
};

// An entry's status, symbolic links followed (`is_symlink` tells whether the path itself is one).
// Times are milliseconds since 1970; absent where the file system does not keep them.
struct FileInfo {
    bool is_file { false };
    bool is_directory { false };
    bool is_symlink { false };
    std::uint64_t size { 0 };
    std::optional<std::int64_t> mtime;
    std::optional<std::int64_t> atime;
    std::optional<std::int64_t> birthtime;
    // No write permission for anyone.
    bool readonly { false };
};

enum class Recursive { No, Yes };

struct WriteOptions {
    bool append { false };
    // With false, a missing file is an error instead of being created.
    bool create { true };
};

// The entries of a folder, in the order the system lists them, without "." and "..".
Result<std::vector<DirEntry>> read_dir(std::filesystem::path const& path);

// The largest file read whole: its content must fit into one answer to the page.
inline constexpr std::uint64_t max_read_size = channel::answer_limit - channel::answer_head_size;

// A regular file's bytes. A FIFO or a device is refused, never waited on, and a file larger than
// `max_read_size` is refused before it is read.
Result<std::string> read_file(std::filesystem::path const& path);

// The file's text, read as `read_file` reads it; bytes that are not UTF-8 become U+FFFD, as the web's
// decoder would give them.
Result<std::string> read_text_file(std::filesystem::path const& path);

// Replaces the file whole, or appends to it. A replacement is written to a temporary file beside the
// file (the one a link names), flushed to disk, given the file's permission bits and renamed over it, so
// a crash or a full disk leaves the previous content whole. A file that may not be written (no write
// permission, or none for anyone: "The file is read-only.") is refused and left as it is.
Result<void> write_file(std::filesystem::path const& path, std::string_view bytes, WriteOptions options = {});

// With Recursive::Yes the missing parents are made too, and an existing folder is no error.
Result<void> mkdir(std::filesystem::path const& path, Recursive recursive = Recursive::No);

// Removes a file, a link or an empty folder; with Recursive::Yes a folder with everything in it. A link
// is removed, never what it points to.
Result<void> remove(std::filesystem::path const& path, Recursive recursive = Recursive::No);

// Renames or moves an entry within one file system, replacing an existing file (or empty folder) there.
Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to);

// Copies a file's bytes and permission bits, replacing an existing target.
Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to);

Result<FileInfo> stat(std::filesystem::path const& path);

// Whether the path names an entry (a link is followed: a dangling link does not exist). A missing
// parent counts as absence; only other errors, such as a denied search permission, are failures.
Result<bool> exists(std::filesystem::path const& path);

}
