#pragma once

// Small helpers shared by the plugin cores: system messages, an owned descriptor and atomic writes.

#include "framework/result.h"
#include "framework/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace vellora::framework::plugins {

using vellora::system_message;
using vellora::UniqueFd;

// "Failed to read \"/a/b\": No such file or directory": the form of every file-system failure.
std::string path_failure(std::string_view action, std::filesystem::path const& path, int error);

// Writes every byte, retrying short writes and interrupted calls. The message is the system's text.
Result<void> write_all(int fd, std::string_view bytes);

// Reads a whole regular file of at most `limit` bytes. It is opened without waiting, so that a FIFO or a
// device is refused ("Not a regular file") instead of blocking the reader; a larger file is refused
// before a byte is read ("File too large"). The message is the system's text.
Result<std::string> read_all(std::filesystem::path const& path, std::uint64_t limit = UINT64_MAX);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it over the target,
// so a reader (or the next start after a crash) sees the old file or the new one, never a part. The new
// file gets `mode` (before the umask) unless the target exists, whose permission bits it keeps. On
// failure the target is untouched and no temporary is left behind. The message is the system's text.
Result<void> write_atomically(std::filesystem::path const& target, std::string_view bytes, unsigned mode = 0644);

// Text made valid UTF-8: every ill-formed sequence becomes U+FFFD, so it can travel in JSON.
std::string lossy_utf8(std::string_view bytes);

}
