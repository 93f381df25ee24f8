#include "src/document/file_io.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vellora::document::io {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or of its longest ill-formed
// prefix as a negative number (at least 1 byte), the unit that a lossy reading replaces by one U+FFFD.
static int utf8_sequence_length(std::string_view bytes) {
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char const lead = byte(0);
    if (lead < 0x80)
        return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= bytes.size())
            return -i;
        unsigned char const next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return -i;
    }
    return length;
}

SysResult<UniqueFd> open_file(std::filesystem::path const& path, int flags, unsigned mode) {
    int const fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return sys_failure(errno);
    return UniqueFd(fd);
}

SysResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return sys_failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

SysResult<std::string> read_to_end(int fd, std::uint64_t limit) {
    // The size is only a hint for the first allocation: the file may grow or shrink while it is read. One
    // byte more than the hint lets the end be seen without growing the buffer.
    std::size_t hint = 65536;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        hint = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), limit)) + 1;
    std::string bytes(hint, '\0');
    std::size_t used = 0;
    while (true) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        ssize_t const count = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return sys_failure(errno);
        }
        if (count == 0)
            break;
        used += static_cast<std::size_t>(count);
        if (used > limit)
            return sys_failure(EFBIG);
    }
    bytes.resize(used);
    return bytes;
}

SysResult<void> copy_to_end(int in, int out) {
    // copy_file_range copies inside the kernel and may share blocks; it can refuse some pairs of file
    // systems, and then the bytes go through a buffer.
    while (true) {
        ssize_t const copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return {};
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        return sys_failure(errno);
    }
    std::string buffer(1 << 20, '\0');
    while (true) {
        ssize_t const count = ::read(in, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return sys_failure(errno);
        }
        if (count == 0)
            return {};
        if (auto written = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(count))); !written)
            return written;
    }
}

SysResult<void> replace_file(std::filesystem::path const& temporary, std::filesystem::path const& target,
    std::function<SysResult<void>(int fd)> const& fill, std::optional<unsigned> mode) {
    auto const fail = [&](int error) {
        remove_quietly(temporary);
        return sys_failure(error);
    };
    auto file = open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file)
        return fail(file.error());
    if (auto filled = fill(file->get()); !filled)
        return fail(filled.error());
    // The umask narrowed the mode given to open(2).
    if (mode && ::fchmod(file->get(), static_cast<mode_t>(*mode)) != 0)
        return fail(errno);
    // Flushed before the rename: otherwise a power loss can leave the new name on an empty file.
    if (::fsync(file->get()) != 0)
        return fail(errno);
    if (auto closed = file->close(); !closed)
        return fail(closed.error());
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errno);
    return sync_directory(folder_of(target));
}

static std::function<void(std::filesystem::path const&)> sync_observer;

void set_sync_observer(std::function<void(std::filesystem::path const&)> observer) {
    sync_observer = std::move(observer);
}

SysResult<void> sync_directory(std::filesystem::path const& folder) {
    auto fd = open_file(folder, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return sys_failure(fd.error());
    if (::fsync(fd->get()) != 0)
        return sys_failure(errno);
    if (auto closed = fd->close(); !closed)
        return closed;
    if (sync_observer)
        sync_observer(folder);
    return {};
}

SysResult<void> create_folders(std::filesystem::path const& folder) {
    // The missing folders, innermost first, found by walking up to the first one that exists.
    std::vector<std::filesystem::path> missing;
    for (auto path = folder; !path.empty(); path = path.parent_path()) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                return sys_failure(ENOTDIR);
            break;
        }
        if (errno != ENOENT)
            return sys_failure(errno);
        missing.push_back(path);
        if (path == path.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0) {
            // Made meanwhile by another writer: it is there, and that writer flushes it.
            if (errno == EEXIST && io::is_directory(*it))
                continue;
            return sys_failure(errno);
        }
        if (auto synced = sync_directory(folder_of(*it)); !synced)
            return synced;
    }
    return {};
}

std::filesystem::path folder_of(std::filesystem::path const& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

void remove_quietly(std::filesystem::path const& path) {
    ::unlink(path.c_str());
}

bool is_directory(std::filesystem::path const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_file(std::filesystem::path const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time: documents are mostly ASCII.
        if (i + 8 <= bytes.size()) {
            std::uint64_t block;
            std::memcpy(&block, bytes.data() + i, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        int const length = utf8_sequence_length(bytes.substr(i));
        if (length < 0)
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        int const length = utf8_sequence_length(bytes.substr(i));
        if (length > 0) {
            text.append(bytes.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        } else {
            text.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-length);
        }
    }
    return text;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(2 * bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto const byte = static_cast<unsigned char>(bytes[i]);
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 0x0F];
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A digest of bytes in memory fails only when OpenSSL cannot allocate its context: a lack of memory.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    return hex(std::string_view(reinterpret_cast<char const*>(digest), length));
}

}
