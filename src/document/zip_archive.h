#pragma once

// libzip behind owned handles, with the error descriptions that document messages carry: "invalid Zip
// archive: …", "unsupported Zip archive: …", "i/o error: …", "specified file not found in archive" and
// "Invalid checksum". Entry names are read and compared as raw bytes.

#include "framework/result.h"

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::document::zip {

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An archive that is dropped without being finished: the deleter discards it, writing nothing.
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryClose>;

// The description of a libzip error, with libzip's own text appended.
std::string describe(zip_error_t* error);
std::string describe_code(int code, int system_error = 0);

// An archive opened for reading over a file descriptor. On success the archive owns the descriptor and
// closes it; on failure the caller still does.
Result<ArchivePtr> open_for_reading(int fd);

std::uint64_t entry_count(zip_t* archive);

// The entry's name as stored in the central directory, without any conversion of its encoding.
std::string_view entry_name(zip_t* archive, std::uint64_t index);

// The index of the last entry bearing exactly this name: a later entry of a name replaces an earlier one.
std::optional<std::uint64_t> find_last(zip_t* archive, std::string_view name);

// Opens an entry for reading (decompressing, checking the CRC-32 at its end).
Result<EntryPtr> open_entry(zip_t* archive, std::uint64_t index);

// The uncompressed size the central directory declares for an entry.
std::uint64_t declared_size(zip_t* archive, std::uint64_t index);

// Reads at most `size` bytes; 0 at the end of the entry.
Result<std::size_t> read_entry(zip_file_t* entry, char* buffer, std::size_t size);

// A new archive written to a path when it is finished. Entries added from memory or from files are read
// only then, so their bytes and files must stay until finish() returns.
class ArchiveWriter {
public:
    static Result<ArchiveWriter> create(std::filesystem::path const& path);

    // Entries of a document container: stored, not encrypted, modified 1980-01-01 00:00:00, Unix mode
    // rw-r--r--, so that the same content always gives the same bytes.
    Result<void> add_stored_bytes(std::string_view name, std::string_view bytes);
    Result<void> add_stored_file(std::string_view name, std::filesystem::path const& file);

    // Copies an entry of another archive as it is stored: compressed bytes, method, CRC-32, sizes,
    // modification time and attributes unchanged, nothing decompressed.
    Result<void> add_raw_copy(zip_t* source, std::uint64_t index);

    // Writes the archive with its central directory.
    Result<void> finish();

private:
    explicit ArchiveWriter(ArchivePtr archive)
        : m_archive(std::move(archive)) { }
    Result<void> add_stored(std::string_view name, zip_source_t* source);
    std::string last_error();

    ArchivePtr m_archive;
};

}
