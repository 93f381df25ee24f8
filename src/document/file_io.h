#pragma once

// Small file-system helpers of document storage: owned descriptors, whole reads and writes, flushes, text
// checks and digests. They answer the system's error number and leave the wording of messages to the
// callers, which each prefix the text their operation is known by.

#include "framework/unique_fd.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::document::io {

// A system call's failure: the errno value it left.
template<typename T>
using SysResult = std::expected<T, int>;

inline std::unexpected<int> sys_failure(int error) { return std::unexpected<int>(error); }

using vellora::system_message;
using vellora::UniqueFd;

SysResult<UniqueFd> open_file(std::filesystem::path const& path, int flags, unsigned mode = 0666);

SysResult<void> write_all(int fd, std::string_view bytes);

// Reads from the current offset to the end of the file. More than `limit` bytes fail with EFBIG, so a
// caller can bound what a file may make it hold in memory.
SysResult<std::string> read_to_end(int fd, std::uint64_t limit = UINT64_MAX);

// Copies everything from `in` (from its current offset) to `out`.
SysResult<void> copy_to_end(int in, int out);

// Writes a new file at `temporary` through `fill`, flushes it to the disk, renames it over `target` and
// flushes the target's folder: a reader, or a power loss, sees the old target or the new one whole, never
// an empty or half-written file. `mode`, when given, becomes the new file's permission bits. On failure
// the temporary file is removed and the errno of the failed step is answered; a failure to flush the
// folder comes after the rename, so the target may then already hold the new content.
SysResult<void> replace_file(std::filesystem::path const& temporary, std::filesystem::path const& target,
    std::function<SysResult<void>(int fd)> const& fill, std::optional<unsigned> mode = std::nullopt);

// Flushes a folder's entries (names created, renamed or removed in it) to the disk.
SysResult<void> sync_directory(std::filesystem::path const& folder);

// Test seam: called with each folder that sync_directory flushes, after the flush. Empty by default.
void set_sync_observer(std::function<void(std::filesystem::path const&)> observer);

// Creates a folder with every missing parent, flushing each new folder into the folder above it, so that
// after a power loss the new folders are there with what was flushed into them. Folders that already
// exist are no failure; those made before a failing step stay.
SysResult<void> create_folders(std::filesystem::path const& folder);

// The folder a path lies in, "." for a bare name.
std::filesystem::path folder_of(std::filesystem::path const& path);

// Removes a file and ignores the outcome: for temporary and staging files on a failure path.
void remove_quietly(std::filesystem::path const& path);

// Whether a path names a folder (following symbolic links); false when it cannot be looked at.
bool is_directory(std::filesystem::path const& path);

// Whether a path names a regular file (following symbolic links); false when it cannot be looked at.
bool is_regular_file(std::filesystem::path const& path);

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The bytes read as UTF-8 with each ill-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// The bytes as lower-case hexadecimal digits, two a byte, high nibble first.
std::string hex(std::string_view bytes);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}
