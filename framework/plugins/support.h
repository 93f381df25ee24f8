#pragma once

// Small helpers shared by the plugin cores: system messages, an owned descriptor and atomic writes.

#include "framework/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace vellora::framework::plugins {

// The system's text for an errno value, as the page sees it after a fixed prefix.
std::string system_message(int error);

// "Failed to read \"/a/b\": No such file or directory": the form of every file-system failure.
std::string path_failure(std::string_view action, std::filesystem::path const& path, int error);

// Owns one file descriptor and closes it unless released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd) { }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1);
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd { -1 };
};

// Writes every byte, retrying short writes and interrupted calls. The message is the system's text.
Result<void> write_all(int fd, std::string_view bytes);

// Reads a whole file. The message is the system's text.
Result<std::string> read_all(std::filesystem::path const& path);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it over the target,
// so a reader (or the next start after a crash) sees the old file or the new one, never a part. The new
// file gets `mode` (before the umask) unless the target exists, whose permission bits it keeps. On
// failure the target is untouched and no temporary is left behind. The message is the system's text.
Result<void> write_atomically(std::filesystem::path const& target, std::string_view bytes, unsigned mode = 0644);

// Text made valid UTF-8: every ill-formed sequence becomes U+FFFD, so it can travel in JSON.
std::string lossy_utf8(std::string_view bytes);

}
