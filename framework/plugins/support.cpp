/*
 * File and text helpers for the plugins: whole-file reads with a size limit, complete writes to a
 * descriptor, atomic replacement of a file through a temporary beside it, and repair of ill-formed
 * UTF-8. write_atomically builds on TemporaryFile and write_all. TemporaryFile's destructor
 * removes the temporary on every early return until keep is called after the rename. Failures
 * carry the system's text for errno.
 */
#include "framework/plugins/support.h"

#include "framework/stale_temporaries.h"

#include "framework/large_buffer.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vellora::framework::plugins {

std::string path_failure(std::string_view action, std::filesystem::path const& path, int error) {
    return "Failed to " + std::string(action) + " \"" + path.string() + "\": " + system_message(error);
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(system_message(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Result<std::string> read_all(std::filesystem::path const& path, std::uint64_t limit) {
    // The checks below use fstat on this descriptor, so the type and size tested are those of the
    // very file that is then read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return failure(system_message(errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return failure(system_message(errno));
    if (S_ISDIR(status.st_mode))
        return failure(system_message(EISDIR));
    if (!S_ISREG(status.st_mode))
        return failure("Not a regular file");
    // The limit is checked first against the stated size, so an oversized file costs no reading;
    // the second loop checks again as bytes arrive.
    if (std::uint64_t(status.st_size) > limit)
        return failure(system_message(EFBIG));
    // Read straight into a buffer of the file's size, then on to the end: the file may change while it
    // is read.
    auto const expected = static_cast<std::size_t>(status.st_size);
    std::size_t got = 0;
    int error = 0;
    std::string bytes;
    // A read error is kept in error for after the call, and end of file stops early. So got may
    // fall short if the file shrank, and the resize below trims the buffer to what was read.
    fill_exactly(bytes, expected, [&](char* data) {
        while (got < expected) {
            ssize_t const count = ::read(fd.get(), data + got, expected - got);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                error = errno;
            if (count <= 0)
                break;
            got += static_cast<std::size_t>(count);
        }
        return true;
    });
    if (error)
        return failure(system_message(error));
    bytes.resize(got);
    // Reads on past the stated size until end of file. With limit 100 and a stated size of 80, a
    // file that has grown to 120 bytes fails with EFBIG here instead of being cut at 80.
    char buffer[65536];
    for (;;) {
        ssize_t const count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failure(system_message(errno));
        }
        if (count == 0)
            return bytes;
        if (bytes.size() + std::size_t(count) > limit)
            return failure(system_message(EFBIG));
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

// A temporary file beside its target, removed again unless kept.
class TemporaryFile {
public:
    // The name is the target's dot-name plus the process id and a counter shared by all threads,
    // e.g. ".settings.json.4242-7.tmp". O_EXCL never opens an existing file, so a clash moves on
    // to the next counter value, up to 100 tries, while any other open error fails at once.
    static Result<TemporaryFile> create_beside(std::filesystem::path const& target, unsigned mode) {
        static std::atomic<unsigned> counter { 0 };
        auto const directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
        // A dot-name, so that a temporary left by a killed process stays out of listings; those of ended
        // processes go before a new one is made, as large as an export can be.
        remove_temporaries_of_ended_processes(directory, { "." + target.filename().string() + "." });
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto const name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
            auto path = directory / name;
            int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0)
                return TemporaryFile(std::move(path), UniqueFd(fd));
            if (errno != EEXIST)
                return failure(system_message(errno));
        }
        return failure(system_message(EEXIST));
    }

    TemporaryFile(TemporaryFile&&) = default;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (!m_kept && !m_path.empty())
            ::unlink(m_path.c_str());
    }

    int fd() const { return m_fd.get(); }
    std::filesystem::path const& path() const { return m_path; }
    // The descriptor is released from its owner before closing, so it is closed once, and the
    // close error is returned to the caller.
    Result<void> close() {
        if (::close(m_fd.release()) != 0)
            return failure(system_message(errno));
        return {};
    }
    void keep() { m_kept = true; }

private:
    TemporaryFile(std::filesystem::path path, UniqueFd fd)
        : m_path(std::move(path))
        , m_fd(std::move(fd)) { }

    std::filesystem::path m_path;
    UniqueFd m_fd;
    bool m_kept { false };
};

Result<void> write_atomically(std::filesystem::path const& target, std::string_view bytes, unsigned mode) {
    auto temporary = VELLORA_TRY(TemporaryFile::create_beside(target, mode));
    struct stat existing {};
    // An existing target lends its permission bits, setuid and sticky included, to the
    // replacement; only a new target gets the mode passed to open.
    if (::stat(target.c_str(), &existing) == 0 && ::fchmod(temporary.fd(), existing.st_mode & 07777) != 0)
        return failure(system_message(errno));
    VELLORA_TRY(write_all(temporary.fd(), bytes));
    // The contents reach the disk before the rename, so after a crash the name points at either
    // the old file or a complete new one.
    if (::fsync(temporary.fd()) != 0)
        return failure(system_message(errno));
    VELLORA_TRY(temporary.close());
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return failure(system_message(errno));
    temporary.keep();  // it now carries the target's name: nothing is left to remove
    // The rename itself reaches the disk only with its folder.
    auto const directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // A folder that cannot be opened or synced does not fail the write, since the file is already
    // in place under its name.
    if (UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
        ::fsync(folder.get());
    return {};
}

// Decodes like the web's TextDecoder: each maximal ill-formed subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    auto const at = [&](size_t index) { return static_cast<unsigned char>(bytes[index]); };
    while (i < bytes.size()) {
        unsigned char const lead = at(i);
        size_t length = 0;
        // The range of the second byte narrows for some leads. After E0 it starts at A0, which
        // rules out overlong forms. After ED it ends at 9F, which rules out surrogates. After F0
        // it starts at 90, and after F4 it ends at 8F, which rules out anything above U+10FFFF.
        // Later bytes are always 80 to BF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        }
        // A byte that cannot start a sequence (80 to C1, F5 to FF) becomes one U+FFFD on its own.
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            unsigned char const next = at(i + valid);
            unsigned char const min = valid == 1 ? low : 0x80, max = valid == 1 ? high : 0xBF;
            if (next < min || next > max)
                break;
            ++valid;
        }
        // Only the bytes that fit are consumed. For E2 82 41, E2 82 becomes one U+FFFD and 41 is
        // decoded next as "A". A sequence cut off by the end of the input also becomes one U+FFFD.
        if (valid == length)
            text.append(bytes.substr(i, length));
        else
            text += "\xEF\xBF\xBD";
        i += valid;
    }
    return text;
}

}
