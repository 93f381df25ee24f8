#pragma once

// The working-copy cache: document keys, working folders under the application data directory and the
// small file operations on them, the staging directory under the application cache directory, and the
// per-document lock. Nothing here keeps state in memory apart from two name counters and the lock table:
// every call resolves the folders again and works on the files alone.
//
// Layout of a working folder, <data dir>/documents/<key>/:
//   path           the document path exactly as received, no line end
//   document.json  the working copy
//   manifest.json  the working manifest
//   clean          the lower-case hex SHA-256 of the working copy as last opened or packed, no line end
//   stamp          the document file's size, modification time and identity as last opened or packed
//   assets/        the document's images, each named by its content

#include "framework/app_handle.h"
#include "framework/result.h"
#include "framework/unique_fd.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::document::cache {

using framework::AppHandle;
using vellora::UniqueFd;

// The first 32 lower-case hexadecimal digits of the SHA-256 of the path's bytes. The path is used exactly
// as received: two spellings of one file give two keys.
std::string key_for_path(std::string_view path);

// The body of the `document_key` command: the key of `path`.
std::string document_key(std::string_view path);

// True exactly for 32 bytes of "0"-"9" and "a"-"f".
bool is_document_key(std::string_view text);

// <application data dir>/documents; creates nothing.
Result<std::filesystem::path> documents_root(AppHandle const& app);

// Found (the folder), missing (nullopt: no folder of that key, also when the key names a plain file), or
// failed (the message: the application data directory cannot be located). Creates nothing.
using WorkingFolderLookup = Result<std::optional<std::filesystem::path>>;
WorkingFolderLookup find_working_folder(AppHandle const& app, std::string_view key);

// Creates <root>/<key>/assets with every missing parent and answers the working folder <root>/<key>.
// Each folder it makes is flushed into the folder above, so a power loss cannot drop a new working folder
// with the first draft written into it. On failure the folders made before the failing step stay.
Result<std::filesystem::path> ensure_working_folder(AppHandle const& app, std::string_view key);

// A fresh name beside the target: "<name>.<pid>-<counter>.tmp", the counter counting every temporary
// name of the process from 0.
std::filesystem::path temp_path_for(std::filesystem::path const& target);

// Removes the temporary files that writes of the working folder's own files (temp_path_for) left when
// their process was killed, those of processes that no longer run.
void remove_stale_temporaries(std::filesystem::path const& folder);

// Replaces the target's whole content: the bytes go to a temporary file beside it, which is flushed to the
// disk and renamed over the target; the folder is flushed after the rename. A reader, or a power loss,
// sees the old content or the new, never a mix or an empty file. On failure the target keeps its old
// content and the temporary file is removed.
Result<void> write_atomically(std::filesystem::path const& target, std::string_view bytes);

Result<void> write_working_document(std::filesystem::path const& folder, std::string_view text);
Result<void> write_working_manifest(std::filesystem::path const& folder, std::string_view text);

// Why a working file could not be read: its content is not UTF-8 text (the file is damaged), or the
// system refused (which may pass).
struct WorkingFileError {
    enum class Kind { NotText, Unreadable };
    Kind kind;
    std::string message;
};

// The file's text; nullopt when the file does not exist; otherwise the failure with the message
// "Failed to read the document's working copy: …".
std::expected<std::optional<std::string>, WorkingFileError> read_working_file_detailed(std::filesystem::path const& path);

// As above, with the failure as its message only.
Result<std::optional<std::string>> read_working_file(std::filesystem::path const& path);

// Stores the SHA-256 of the given text (not of the file on disk) as the folder's clean marker.
Result<void> mark_clean(std::filesystem::path const& folder, std::string_view text);

// Whether the marker exists, can be read and equals the text's SHA-256 byte for byte. Never fails: an
// unreadable marker counts as not clean.
bool is_clean(std::filesystem::path const& folder, std::string_view text);

// What a document file was: its size, modification time and identity (device and inode). Another program
// that writes the file, or moves another file over it, changes at least one of them.
struct FileStamp {
    std::uint64_t size { 0 };
    std::int64_t modified_seconds { 0 };
    std::int64_t modified_nanoseconds { 0 };
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };

    bool operator==(FileStamp const&) const = default;
};

// The file's stamp now; nullopt when it does not exist; the system's error number otherwise.
std::expected<std::optional<FileStamp>, int> stamp_file(std::filesystem::path const& path);

// The stamp recorded in the folder; nullopt when none is recorded or it cannot be read.
std::optional<FileStamp> read_file_stamp(std::filesystem::path const& folder);

// Records what the document file is now, after this program opened or wrote it. Best effort: a stamp
// that cannot be written leaves the old one, which the check before a pack then tells from a foreign
// change by the file's content.
void record_file_stamp(std::filesystem::path const& folder, std::filesystem::path const& document);

// Deletes "document.json", "manifest.json", "clean", "path" and "stamp", in this order, skipping absent ones. At
// the first other failure it stops: the later files stay. "assets" and the folder stay.
Result<void> close_working_copy(std::filesystem::path const& folder);

// <application cache dir>/staging, created with its parents when missing.
Result<std::filesystem::path> staging_dir(AppHandle const& app);

// A fresh path in the staging directory, "<prefix>-<pid>-<ns since 1970>-<counter>.<extension>"; creates
// the directory but no file. The counter is the process's own, distinct from that of temporary names.
Result<std::filesystem::path> staging_path(AppHandle const& app, std::string_view prefix, std::string_view extension);

// A fresh hidden name beside the destination, ".<name>.vellora-commit-<pid>-<counter>.tmp", for a file
// that a commit then moves over it; those of processes that no longer run are removed by the next commit
// to the same destination.
std::filesystem::path commit_temporary_for(std::filesystem::path const& destination);

// Moves a fully written staging file over the destination in one step. The staging file is flushed to the
// disk first and takes the destination's permission bits; the destination's folder is flushed after the
// rename. Onto another file system the file is copied into a temporary file beside the destination,
// flushed, and renamed, so the destination is never half-written; that temporary file is hidden and named
// ".<name>.vellora-commit-<pid>-<counter>.tmp", and those of processes that no longer run, left by a
// commit that was killed, are removed before the next commit to the same destination. A destination
// without write permission is refused. On failure the destination is unchanged and the staging file stays, for the
// caller to delete.
Result<void> commit_staged_file(std::filesystem::path const& staging, std::filesystem::path const& destination);

// Removes the staging directory with everything in it, at start-up. A failure is printed to `errors` as
// one line; a cache directory that cannot be located or created makes it do nothing.
void clear_staging(AppHandle const& app, std::ostream& errors);
void clear_staging(AppHandle const& app);

// Held while a document's working folder and file are written, so that packs, drafts, opens and closes
// of one document never interleave, whichever thread, caller or process starts them. Different documents
// do not wait for each other. Not re-entrant: a holder must not lock the same key again; the thread that
// acquires a lock releases it.
class DocumentLock {
public:
    // The lock among the threads of this process.
    static DocumentLock acquire(std::string_view key);

    // Extends the hold to other processes, with an flock on the working folder's "lock" file: two
    // instances of the program that missed each other must not interleave either. Waits for a holder in
    // another process. A folder that does not exist has nothing to guard and is no failure; a lock file
    // that cannot be made or locked gives "Failed to lock the document: …".
    Result<void> hold_across_processes(std::filesystem::path const& folder);

    DocumentLock(DocumentLock&&) noexcept = default;
    DocumentLock& operator=(DocumentLock&&) noexcept = default;
    ~DocumentLock();

    struct Entry;  // the lock of one key, shared by its holder and its waiters

private:
    DocumentLock(std::string key, std::shared_ptr<Entry> entry)
        : m_key(std::move(key))
        , m_entry(std::move(entry)) { }
    std::string m_key;
    std::shared_ptr<Entry> m_entry;
    UniqueFd m_file;  // the locked "lock" file, once held across processes
};

}
