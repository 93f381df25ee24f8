#pragma once

// The ZIP reader (libzip behind owned handles), with the error descriptions that document messages carry:
// "invalid Zip archive: …", "unsupported Zip archive: …", "i/o error: …", "specified file not found in
// archive" and "Invalid checksum"; and the writer of containers, our own, since libzip re-checks and
// rewrites the CRC-32 of every stored entry it copies. Entry names are read and compared as raw bytes.

#include "framework/result.h"
#include "framework/unique_fd.h"

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Reads at most `size` bytes; 0 at the end of the entry.
Result<std::size_t> read_entry(zip_file_t* entry, char* buffer, std::size_t size);

// The sizes the central directory records for an entry: uncompressed and as stored.
struct EntrySizes {
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
};
EntrySizes entry_sizes(zip_t* archive, std::uint64_t index);

// Where the bytes of a stored or streamed entry come from: fills the buffer, 0 at the end; a failure is
// the text the writer's caller appends to its message.
using ByteSource = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Whether streamed bytes matched the SHA-256 they were expected to have.
enum class Digest { Matches, Differs };

// A container written by this program, straight into its file: entries stored, or copied from another
// archive exactly as they are stored there. The archive has no 64-bit extension: an entry or an offset
// beyond 32 bits fails with "i/o error: File too large". Nothing is flushed; the file is complete only
// after finish().
class ContainerWriter {
public:
    static Result<ContainerWriter> create(std::filesystem::path const& path);

    // Entries of a document container: stored, not encrypted, modified 1980-01-01 00:00:00, Unix mode
    // rw-r--r--, so that the same content always gives the same bytes.
    Result<void> add_stored_bytes(std::string_view name, std::string_view bytes);

    // Streams bytes into a stored entry while hashing them. When `expected_sha256` is given and the bytes
    // hash to something else, the entry is taken back out of the archive, as if never added, and the
    // answer is Differs.
    Result<Digest> add_stored_stream(std::string_view name, ByteSource const& read, std::optional<std::string_view> expected_sha256 = std::nullopt);

    // Copies an entry of another archive as it is stored: name, compressed bytes, method, CRC-32, sizes,
    // modification time and attributes unchanged, nothing decompressed and nothing checked, so that an
    // entry this program cannot vouch for travels on exactly as it was.
    Result<void> add_raw_copy(zip_t* source, std::uint64_t index);

    // Writes the central directory and closes the file.
    Result<void> finish();

private:
    struct Record {
        std::string name;
        std::uint16_t made_by, needed, flags, method, dos_time, dos_date;
        std::uint32_t crc, compressed_size, size, attributes, offset;
    };
    explicit ContainerWriter(UniqueFd fd)
        : m_fd(std::move(fd)) { }
    Result<void> write(std::string_view bytes);
    Result<void> start_entry(Record& record);
    Result<void> patch_local_header(Record const& record);

    UniqueFd m_fd;
    std::uint64_t m_offset = 0;
    std::vector<Record> m_records;
};

}
