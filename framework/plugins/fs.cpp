/*
 * Carries out the file-system operations on paths directly with POSIX calls and std::filesystem,
 * turning each failure into one message through path_failure. Reads are capped at max_read_size. A
 * whole-file write checks the target first, following one level of link, and then hands the bytes
 * to write_atomically. Appends go through a plain O_APPEND descriptor whose close is checked. stat
 * combines statx, which follows links, with lstat on the path itself.
 */
#include "framework/plugins/fs.h"

#include "framework/plugins/support.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora::framework::plugins::fs {

// Truncates below a millisecond: 12 s and 345 678 901 ns give 12 345 ms.
static std::int64_t milliseconds(struct statx_timestamp const& time) {
    return time.tv_sec * 1000 + time.tv_nsec / 1'000'000;
}

Result<std::vector<DirEntry>> read_dir(std::filesystem::path const& path) {
    // The unique_ptr closes the folder on every return, including the error returns inside the
    // loop.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), &::closedir);
    if (!directory)
        return failure(path_failure("read the folder", path, errno));
    std::vector<DirEntry> entries;
    for (;;) {
        // readdir answers null both at the end and on an error, so errno is cleared before each
        // call and only a nonzero errno marks a failure.
        errno = 0;
        dirent const* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return failure(path_failure("read the folder", path, errno));
            return entries;
        }
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type out of the listing.
            struct stat status {};
            // Looked up relative to the open folder without following a link, so a link is classed
            // as a link; if the lookup fails the type stays unknown.
            if (::fstatat(::dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // A socket, a FIFO or an entry of unknown type gets all three flags false.
        entries.push_back({ std::string(name), type == DT_DIR, type == DT_REG, type == DT_LNK });
    }
}

Result<std::string> read_file(std::filesystem::path const& path) {
    // read_all gets the limit, so an oversized file is refused; its message is given the path as a
    // prefix.
    auto bytes = read_all(path, max_read_size);
    if (!bytes)
        return failure("Failed to read \"" + path.string() + "\": " + bytes.error());
    return bytes;
}

Result<std::string> read_text_file(std::filesystem::path const& path) {
    return lossy_utf8(VELLORA_TRY(read_file(path)));
}

// Replaces the file whole through a temporary beside it, so that a crash or a full disk leaves the old
// content. A link is followed, so that the file it names is replaced and the link stays.
static Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes, bool create) {
    std::filesystem::path target = path;
    struct stat status {};
    // Only when the path itself is a link is it resolved, so that the temporary file and the
    // rename land beside the file the link names.
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::error_code error;
        target = std::filesystem::weakly_canonical(path, error);
        if (error)
            return failure(path_failure("write", path, error.value()));
    }
    // If stat fails, only a missing file with create allowed goes on; a missing file with create
    // false is refused with ENOENT.
    if (::stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return failure(path_failure("write", path, EISDIR));
        // The rename needs no permission on the file itself: a file nobody may write is refused here,
        // as the plain write did (and for every user, since the program should not overwrite it either).
        if (::access(target.c_str(), W_OK) != 0)
            return failure(path_failure("write", path, errno));
        // A caller that access lets through is still refused when no write bit is set: mode 0444
        // gives 0444 & 0222 == 0.
        if ((status.st_mode & 0222) == 0)
            return failure("Failed to write \"" + path.string() + "\": The file is read-only.");
    } else if (errno != ENOENT || !create) {
        return failure(path_failure("write", path, errno));
    }
    if (auto written = write_atomically(target, bytes, 0666); !written)
        return failure("Failed to write \"" + path.string() + "\": " + written.error());
    return {};
}

Result<void> write_file(std::filesystem::path const& path, std::string_view bytes, WriteOptions options) {
    // Without append, the file is replaced through the atomic path, whatever create says about a
    // missing file.
    if (!options.append)
        return replace_file(path, bytes, options.create);
    int flags = O_WRONLY | O_CLOEXEC | O_APPEND;
    if (options.create)
        flags |= O_CREAT;
    // Without O_CREAT a missing file fails here with ENOENT; UniqueFd closes the descriptor on the
    // early returns.
    UniqueFd fd(::open(path.c_str(), flags, 0666));
    if (!fd)
        return failure(path_failure("write", path, errno));
    if (auto written = write_all(fd.get(), bytes); !written)
        return failure("Failed to write \"" + path.string() + "\": " + written.error());
    // A failed close can be the first report of a failed write (a full disk on a network file system).
    if (::close(fd.release()) != 0)
        return failure(path_failure("write", path, errno));
    return {};
}

Result<void> mkdir(std::filesystem::path const& path, Recursive recursive) {
    if (recursive == Recursive::No) {
        // Non-recursive: an existing folder or a missing parent is an error from mkdir itself.
        if (::mkdir(path.c_str(), 0777) != 0)
            return failure(path_failure("create the folder", path, errno));
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return failure(path_failure("create the folder", path, error.value()));
    return {};
}

Result<void> remove(std::filesystem::path const& path, Recursive recursive) {
    std::error_code error;
    if (recursive == Recursive::Yes) {
        // remove_all answers 0 for a path that is not there; the page is told, as for a file.
        if (std::filesystem::remove_all(path, error) == 0 && !error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (!std::filesystem::remove(path, error) && !error) {
        // remove answers false without an error for a missing path, which is turned into ENOENT
        // like the recursive case.
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (error)
        return failure(path_failure("remove", path, error.value()));
    return {};
}

Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to) {
    // A failure is reported against the source path only.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return failure(path_failure("rename", from, errno));
    return {};
}

Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to) {
    std::error_code error;
    // overwrite_existing replaces a file already at the target instead of failing.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return failure(path_failure("copy", from, error.value()));
    return {};
}

Result<FileInfo> stat(std::filesystem::path const& path) {
    struct statx status {};
    // Flags 0 makes statx follow links; stx_mask then tells which of the requested fields the file
    // system filled.
    unsigned const mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(AT_FDCWD, path.c_str(), 0, mask, &status) != 0)
        return failure(path_failure("read the status of", path, errno));
    struct stat link {};
    // A second lookup without following is needed, because statx above describes the link's
    // target.
    bool const is_symlink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    FileInfo info;
    info.is_file = S_ISREG(status.stx_mode);
    info.is_directory = S_ISDIR(status.stx_mode);
    info.is_symlink = is_symlink;
    info.size = status.stx_size;
    // Each time is set only when its bit came back in stx_mask; otherwise it stays absent.
    if (status.stx_mask & STATX_MTIME)
        info.mtime = milliseconds(status.stx_mtime);
    if (status.stx_mask & STATX_ATIME)
        info.atime = milliseconds(status.stx_atime);
    if (status.stx_mask & STATX_BTIME)
        info.birthtime = milliseconds(status.stx_btime);
    // Read-only means none of the 0222 bits is set: 0644 is writable, 0444 is read-only.
    info.readonly = (status.stx_mode & 0222) == 0;
    return info;
}

Result<bool> exists(std::filesystem::path const& path) {
    struct stat status {};
    // stat follows links, so a dangling link gives ENOENT and answers false.
    if (::stat(path.c_str(), &status) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return failure(path_failure("look for", path, errno));
}

}
