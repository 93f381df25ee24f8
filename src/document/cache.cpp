#include "src/document/cache.h"

#include "src/document/file_io.h"

#include "framework/stale_temporaries.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <iostream>
#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace vellora::document::cache {

namespace fs = std::filesystem;
using io::system_message;

// Two process-wide counters that keep names unique within the process; only uniqueness is asked of
// them, so the fetch-and-add needs no ordering with other memory.
static std::atomic<std::uint64_t> temporary_counter { 0 };
static std::atomic<std::uint64_t> staging_counter { 0 };

static std::unexpected<std::string> save_file_failure(int error) {
    return failure("Failed to save the file: " + system_message(error));
}

// Windows refuses to replace a file that has the read-only attribute, for every user, administrators
// included. Here that is a file without any write permission bit, or one the caller may not write.
static bool is_read_only(struct stat const& status, fs::path const& path) {
    if ((status.st_mode & 0222) == 0)
        return true;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// The start of the names of the temporary files that commits to `destination` make beside it, up to the
// process id: hidden, and marked as this program's.
static std::string commit_temporary_prefix(fs::path const& destination) {
    return "." + io::to_utf8_lossy(destination.filename().native()) + ".vellora-commit-";
}

fs::path commit_temporary_for(fs::path const& destination) {
    std::uint64_t const counter = temporary_counter.fetch_add(1, std::memory_order_relaxed);
    return fs::path(destination).replace_filename(commit_temporary_prefix(destination) + std::to_string(static_cast<std::uint32_t>(::getpid())) + "-" + std::to_string(counter) + ".tmp");
}

// Copies the staged bytes into a temporary file beside the destination and renames that over it: the
// way onto another file system, which rename(2) cannot reach.
static Result<void> copy_across_file_systems(int staged, fs::path const& staging, fs::path const& destination, mode_t mode) {
    if (::lseek(staged, 0, SEEK_SET) < 0)
        return save_file_failure(errno);
    fs::path const temporary = commit_temporary_for(destination);
    auto const copied = io::replace_file(temporary, destination, [&](int out) { return io::copy_to_end(staged, out); }, mode);
    if (!copied)
        return save_file_failure(copied.error());
    // The move is complete once the destination holds the bytes; a staging file that cannot be removed
    // goes with the next start-up's clearing.
    io::remove_quietly(staging);
    return {};
}

std::string key_for_path(std::string_view path) {
    return io::sha256_hex(path).substr(0, 32);
}

std::string document_key(std::string_view path) {
    return key_for_path(path);
}

bool is_document_key(std::string_view text) {
    if (text.size() != 32)
        return false;
    for (char const c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Result<fs::path> documents_root(AppHandle const& app) {
    auto data = app.app_data_dir();
    if (!data)
        return failure("Failed to locate the application data directory: " + data.error());
    return *data / "documents";
}

WorkingFolderLookup find_working_folder(AppHandle const& app, std::string_view key) {
    fs::path const folder = VELLORA_TRY(documents_root(app)) / key;
    std::error_code error;
    if (fs::is_directory(folder, error))
        return folder;
    return std::nullopt;
}

Result<fs::path> ensure_working_folder(AppHandle const& app, std::string_view key) {
    fs::path const folder = VELLORA_TRY(documents_root(app)) / key;
    if (auto created = io::create_folders(folder / "assets"); !created)
        return failure("Failed to create the document's working folder: " + system_message(created.error()));
    return folder;
}

fs::path temp_path_for(fs::path const& target) {
    std::uint64_t const counter = temporary_counter.fetch_add(1, std::memory_order_relaxed);
    std::string name = io::to_utf8_lossy(target.filename().native());
    name += '.';
    name += std::to_string(static_cast<std::uint32_t>(::getpid()));
    name += '-';
    name += std::to_string(counter);
    name += ".tmp";
    return fs::path(target).replace_filename(name);
}

void remove_stale_temporaries(fs::path const& folder) {
    remove_temporaries_of_ended_processes(folder, { "document.json.", "manifest.json.", "clean.", "path.", "stamp." });
}

Result<void> write_atomically(fs::path const& target, std::string_view bytes) {
    auto const written = io::replace_file(temp_path_for(target), target, [&](int fd) { return io::write_all(fd, bytes); });
    if (!written)
        return failure("Failed to write the document's working copy: " + system_message(written.error()));
    return {};
}

Result<void> write_working_document(fs::path const& folder, std::string_view text) {
    return write_atomically(folder / "document.json", text);
}

Result<void> write_working_manifest(fs::path const& folder, std::string_view text) {
    return write_atomically(folder / "manifest.json", text);
}

std::expected<std::optional<std::string>, WorkingFileError> read_working_file_detailed(fs::path const& path) {
    static constexpr std::string_view read_failure = "Failed to read the document's working copy: ";
    auto const unreadable = [](int error) {
        return std::unexpected(WorkingFileError { WorkingFileError::Kind::Unreadable, std::string(read_failure) + system_message(error) });
    };
    auto file = io::open_file(path, O_RDONLY);
    if (!file) {
        if (file.error() == ENOENT)
            return std::nullopt;
        return unreadable(file.error());
    }
    auto text = io::read_to_end(file->get());
    if (!text)
        return unreadable(text.error());
    if (!io::is_valid_utf8(*text))
        return std::unexpected(WorkingFileError { WorkingFileError::Kind::NotText, std::string(read_failure) + "stream did not contain valid UTF-8" });
    return std::move(*text);
}

Result<std::optional<std::string>> read_working_file(fs::path const& path) {
    auto text = read_working_file_detailed(path);
    if (!text)
        return failure(std::move(text.error().message));
    return std::move(*text);
}

Result<void> mark_clean(fs::path const& folder, std::string_view text) {
    return write_atomically(folder / "clean", io::sha256_hex(text));
}

bool is_clean(fs::path const& folder, std::string_view text) {
    auto marker = read_working_file(folder / "clean");
    return marker && *marker && **marker == io::sha256_hex(text);
}

std::expected<std::optional<FileStamp>, int> stamp_file(fs::path const& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        return std::unexpected(errno);
    }
    return FileStamp { static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec, status.st_mtim.tv_nsec, static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino) };
}

std::optional<FileStamp> read_file_stamp(fs::path const& folder) {
    auto text = read_working_file(folder / "stamp");
    if (!text || !*text)
        return std::nullopt;
    FileStamp stamp;
    long long seconds = 0, nanoseconds = 0;
    unsigned long long size = 0, device = 0, inode = 0;
    int consumed = 0;
    if (std::sscanf((*text)->c_str(), "%llu %lld %lld %llu %llu%n", &size, &seconds, &nanoseconds, &device, &inode, &consumed) != 5 || static_cast<std::size_t>(consumed) != (*text)->size())
        return std::nullopt;
    stamp.size = size;
    stamp.modified_seconds = seconds;
    stamp.modified_nanoseconds = nanoseconds;
    stamp.device = device;
    stamp.inode = inode;
    return stamp;
}

void record_file_stamp(fs::path const& folder, fs::path const& document) {
    auto const stamp = stamp_file(document);
    if (!stamp || !*stamp) {
        io::remove_quietly(folder / "stamp");
        return;
    }
    auto const& s = **stamp;
    std::string const text = std::to_string(s.size) + ' ' + std::to_string(s.modified_seconds) + ' ' + std::to_string(s.modified_nanoseconds) + ' ' + std::to_string(s.device) + ' ' + std::to_string(s.inode);
    // Not flushed: a stamp lost to a power loss only makes the next pack compare the file's content.
    fs::path const temporary = temp_path_for(folder / "stamp");
    auto file = io::open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC);
    if (file && io::write_all(file->get(), text) && file->close() && ::rename(temporary.c_str(), (folder / "stamp").c_str()) == 0)
        return;
    io::remove_quietly(temporary);
}

Result<void> close_working_copy(fs::path const& folder) {
    for (char const* name : { "document.json", "manifest.json", "clean", "path", "stamp" }) {
        if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT)
            return failure("Failed to close the document: " + system_message(errno));
    }
    return {};
}

Result<fs::path> staging_dir(AppHandle const& app) {
    auto cache = app.app_cache_dir();
    if (!cache)
        return failure("Failed to locate the application cache directory: " + cache.error());
    fs::path const folder = *cache / "staging";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure("Failed to create the staging directory: " + error.message());
    return folder;
}

Result<fs::path> staging_path(AppHandle const& app, std::string_view prefix, std::string_view extension) {
    fs::path const folder = VELLORA_TRY(staging_dir(app));
    // The time is taken in the 100 ns steps of the clock the names were first made with, so a name keeps
    // its form (the last two digits zeros) on every system; before 1970 it is 0.
    auto const since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::uint64_t const time = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch) / 100 * 100;
    std::uint64_t const counter = staging_counter.fetch_add(1, std::memory_order_relaxed);
    std::string name(prefix);
    name += '-';
    name += std::to_string(static_cast<std::uint32_t>(::getpid()));
    name += '-';
    name += std::to_string(time);
    name += '-';
    name += std::to_string(counter);
    name += '.';
    name += extension;
    return folder / name;
}

Result<void> commit_staged_file(fs::path const& staging, fs::path const& destination) {
    // Those of commits that were killed go first: they would pile up beside the document otherwise.
    remove_temporaries_of_ended_processes(io::folder_of(destination), { commit_temporary_prefix(destination) });
    struct stat target {};
    bool const replacing = ::stat(destination.c_str(), &target) == 0;
    if (!replacing && errno != ENOENT)
        return save_file_failure(errno);
    if (replacing && S_ISDIR(target.st_mode))
        return save_file_failure(EISDIR);
    if (replacing && is_read_only(target, destination))
        return save_file_failure(EACCES);

    auto staged = io::open_file(staging, O_RDONLY);
    if (!staged)
        return save_file_failure(staged.error());
    struct stat own {};
    if (::fstat(staged->get(), &own) != 0)
        return save_file_failure(errno);
    // The document keeps its permission bits: a private document must not become readable by others
    // because its new content was written elsewhere.
    mode_t const mode = (replacing ? target.st_mode : own.st_mode) & 07777;
    if (replacing && ::fchmod(staged->get(), mode) != 0)
        return save_file_failure(errno);
    // Flushed before the rename: the move must never put an empty file in place of the document.
    if (::fsync(staged->get()) != 0)
        return save_file_failure(errno);

    if (::rename(staging.c_str(), destination.c_str()) != 0) {
        if (errno != EXDEV)
            return save_file_failure(errno);
        return copy_across_file_systems(staged->get(), staging, destination, mode);
    }
    if (auto synced = io::sync_directory(io::folder_of(destination)); !synced)
        return save_file_failure(synced.error());
    return {};
}

void clear_staging(AppHandle const& app, std::ostream& errors) {
    auto folder = staging_dir(app);
    if (!folder)
        return;
    std::error_code error;
    fs::remove_all(*folder, error);
    if (error)
        errors << "Failed to clear the staging directory: " << error.message() << '\n';
}

void clear_staging(AppHandle const& app) {
    clear_staging(app, std::cerr);
}

struct DocumentLock::Entry {
    std::mutex mutex;
};

// The table of locks in use. An entry lives while some caller holds or waits for its key; every copy and
// release of an entry's pointer happens under the table's mutex, so its use count is exact there.
static std::mutex lock_table_mutex;
static std::unordered_map<std::string, std::shared_ptr<DocumentLock::Entry>> lock_table;

DocumentLock DocumentLock::acquire(std::string_view key) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard const guard(lock_table_mutex);
        auto& slot = lock_table[std::string(key)];
        if (!slot)
            slot = std::make_shared<Entry>();
        entry = slot;
    }
    entry->mutex.lock();
    return DocumentLock(std::string(key), std::move(entry));
}

Result<void> DocumentLock::hold_across_processes(fs::path const& folder) {
    if (m_file)
        return {};
    fs::path const path = folder / "lock";
    auto const lock_failure = [](int error) { return failure("Failed to lock the document: " + system_message(error)); };
    while (true) {
        auto file = io::open_file(path, O_RDWR | O_CREAT);
        if (!file) {
            if (file.error() == ENOENT)
                return {};
            return lock_failure(file.error());
        }
        while (::flock(file->get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return lock_failure(errno);
        }
        // The folder may have been removed and made again while this waited: the lock counts only on the
        // file that stands under the name now.
        struct stat held {}, named {};
        if (::fstat(file->get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_file = std::move(*file);
            return {};
        }
    }
}

DocumentLock::~DocumentLock() {
    if (!m_entry)
        return;
    // The other processes are let in first, then this process's waiters.
    m_file.reset();
    m_entry->mutex.unlock();
    std::lock_guard const guard(lock_table_mutex);
    if (m_entry.use_count() == 2)
        lock_table.erase(m_key);
    m_entry.reset();
}

}
