/*
 * Wraps libzip for reading, and maps its error codes onto the description families that readers of
 * these messages match by prefix. ContainerWriter writes ZIP containers itself, byte by byte. Each
 * entry is appended as a local header followed by its data, with m_offset tracking the end of the
 * file; the entry's Record is kept in m_records, and finish writes the records again as the
 * central directory and the end record. Streamed entries get their CRC-32 and sizes patched into
 * the local header after their data, while raw copies reuse the values the source archive
 * recorded. Calls run as create, then any number of add_* calls, then finish once. Every append
 * passes through write, which enforces the 32-bit size limit.
 */
#include "src/document/zip_archive.h"

#include "src/document/file_io.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vellora::document::zip {

// Entries of a document container are all written the same way: the DOS time 00:00:00 of the DOS date
// 1980-01-01, and the Unix mode 100644 in the upper half of the external attributes.
static constexpr zip_uint16_t container_dos_time = 0x0000;
static constexpr zip_uint16_t container_dos_date = 0x0021;
static constexpr zip_uint32_t container_attributes = 0100644u << 16;
// The largest value a 32-bit size or offset field can hold. No ZIP64 records are written, so
// nothing may go past it.
static constexpr std::uint64_t zip32_limit = 0xFFFFFFFF;
using io::system_message;

// Readers branch on these prefixes (the Word importer tests for "i/o error" and for the not-found
// text), so changing a string here changes how failures are classified.
std::string describe(zip_error_t* error) {
    std::string const text = zip_error_strerror(error);
    // The not-found and checksum cases return fixed text. Every other case appends libzip's own
    // message after the family prefix.
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOENT:
        return "specified file not found in archive";
    case ZIP_ER_CRC:
        return "Invalid checksum";
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_OPNOTSUPP:
        return "unsupported Zip archive: " + text;
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    // Open, close, temp-file and memory failures are classed with read and write failures, as
    // faults of the system rather than of the archive.
    case ZIP_ER_OPEN:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_REMOVE:
    case ZIP_ER_MEMORY:
        return "i/o error: " + text;
    default:
        return "invalid Zip archive: " + text;
    }
}

// Builds a temporary zip_error_t from a bare code. The system error is attached only when libzip
// classes the code as a system error, so a call like describe_code(ZIP_ER_INCONS) ignores the
// default 0.
std::string describe_code(int code, int system_error) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, zip_error_get_sys_type(code) == ZIP_ET_SYS ? system_error : 0);
    std::string text = describe(&error);
    zip_error_fini(&error);
    return text;
}

Result<ArchivePtr> open_for_reading(int fd) {
    int code = 0;
    zip_t* archive = zip_fdopen(fd, 0, &code);
    // For a system-type code, errno from the failed open supplies the system part of the message.
    if (!archive)
        return failure(describe_code(code, errno));
    return ArchivePtr(archive);
}

std::uint64_t entry_count(zip_t* archive) {
    zip_int64_t const count = zip_get_num_entries(archive, 0);
    // A negative count (an error) reads as zero entries, so loops over the entries simply do
    // nothing.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string_view entry_name(zip_t* archive, std::uint64_t index) {
    char const* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    // A failed lookup gives an empty view rather than a null pointer, so callers can compare it
    // without checking.
    return name ? std::string_view(name) : std::string_view();
}

std::optional<std::uint64_t> find_last(zip_t* archive, std::string_view name) {
    // The condition tests before it decrements: with 3 entries it visits 2, 1 and 0, then stops
    // when index is 0, without wrapping around.
    for (std::uint64_t index = entry_count(archive); index-- > 0;) {
        if (entry_name(archive, index) == name)
            return index;
    }
    return std::nullopt;
}

Result<EntryPtr> open_entry(zip_t* archive, std::uint64_t index) {
    // Flags 0 means the entry is decompressed as it is read.
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        return failure(describe(zip_get_error(archive)));
    return EntryPtr(entry);
}

EntrySizes entry_sizes(zip_t* archive, std::uint64_t index) {
    zip_stat_t status;
    zip_stat_init(&status);
    // A failed stat gives zero sizes, the same as sizes the archive does not record.
    if (zip_stat_index(archive, index, 0, &status) != 0)
        return {};
    return { (status.valid & ZIP_STAT_SIZE) ? status.size : 0, (status.valid & ZIP_STAT_COMP_SIZE) ? status.comp_size : 0 };
}

Result<std::size_t> read_entry(zip_file_t* entry, char* buffer, std::size_t size) {
    zip_int64_t const count = zip_fread(entry, buffer, size);
    if (count < 0)
        return failure(describe(zip_file_get_error(entry)));
    return static_cast<std::size_t>(count);
}

// ZIP fields are little-endian, so the low byte is written first.
static void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// For example, 0x04034b50 is written as the bytes 50 4b 03 04.
static void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

static std::unexpected<std::string> io_failure(int error) {
    return failure("i/o error: " + system_message(error));
}

// Bit 11 of the general-purpose flags marks a name as UTF-8; a plain ASCII name needs no mark, and a
// name that is not UTF-8 is taken as code page 437 by readers.
static std::uint16_t name_flags(std::string_view name) {
    // Examples: "a.xml" is plain ASCII and gets 0; a valid UTF-8 "é" gets 0x0800; bytes that are
    // not valid UTF-8 get 0.
    bool const ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && io::is_valid_utf8(name) ? 0x0800 : 0;
}

static std::uint32_t crc_of(std::uint32_t crc, char const* bytes, std::size_t size) {
    while (size > 0) {
        // zlib's crc32 takes a uInt length, so the data is fed in pieces of at most 1 GiB; a 3 GiB
        // span takes three calls.
        auto const chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<Bytef const*>(bytes), chunk));
        bytes += chunk;
        size -= chunk;
    }
    return crc;
}

// The DOS date and time of a local time, as readers turn them back into one; before 1980 it is the
// earliest date DOS can name.
static std::pair<std::uint16_t, std::uint16_t> dos_time_of(std::time_t time) {
    std::tm local {};
    // tm_year counts from 1900, so a value below 80 is before 1980. Such times, and any that
    // localtime_r cannot convert, fall back to the container time.
    if (!::localtime_r(&time, &local) || local.tm_year < 80)
        return { container_dos_time, container_dos_date };
    // DOS time keeps seconds in units of two: 13:45:31 packs as (13<<11)|(45<<5)|15.
    auto const dos_time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    auto const dos_date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return { dos_time, dos_date };
}

Result<ContainerWriter> ContainerWriter::create(std::filesystem::path const& path) {
    // O_TRUNC empties an existing file, so a new container always starts at offset 0, matching
    // m_offset.
    auto fd = io::open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd)
        return io_failure(fd.error());
    return ContainerWriter(std::move(*fd));
}

Result<void> ContainerWriter::write(std::string_view bytes) {
    // Checked before anything is written, so a refused write leaves the file unchanged. EFBIG's
    // system message is the "File too large" the header promises.
    if (m_offset + bytes.size() > zip32_limit)
        return io_failure(EFBIG);
    if (auto written = io::write_all(m_fd.get(), bytes); !written)
        return io_failure(written.error());
    // m_offset advances only after the whole span is written, so it always matches the file's
    // length.
    m_offset += bytes.size();
    return {};
}

// The fields that an entry's local header and its central directory record share, in their order there.
static void put_entry_fields(std::string& out, auto const& record) {
    put16(out, record.needed);
    put16(out, record.flags);
    put16(out, record.method);
    put16(out, record.dos_time);
    put16(out, record.dos_date);
    put32(out, record.crc);
    put32(out, record.compressed_size);
    put32(out, record.size);
    // Both names and counts are limited to 16 bits by start_entry before any header is built.
    put16(out, static_cast<std::uint32_t>(record.name.size()));
    put16(out, 0);  // extra field
}

static std::string local_header(auto const& record) {
    std::string header;
    put32(header, 0x04034b50);
    put_entry_fields(header, record);
    header += record.name;
    return header;
}

Result<void> ContainerWriter::start_entry(Record& record) {
    // The end record stores entry counts in 16-bit fields, and the name length field is 16 bits
    // too, so both are checked before the entry starts.
    if (m_records.size() >= 0xFFFF || record.name.size() > 0xFFFF)
        return io_failure(EFBIG);
    // The header's position is kept for two later uses: patching the header, and the central
    // directory's offset field.
    record.offset = static_cast<std::uint32_t>(m_offset);
    return write(local_header(record));
}

// The CRC-32 and sizes of a streamed entry are known only at its end: they are written into its local
// header afterwards, so the archive needs no data descriptors.
Result<void> ContainerWriter::patch_local_header(Record const& record) {
    std::string fields;
    put32(fields, record.crc);
    put32(fields, record.compressed_size);
    put32(fields, record.size);
    for (std::size_t done = 0; done < fields.size();) {
        // The CRC-32 sits 14 bytes into the local header: the 4-byte signature, then needed,
        // flags, method, time and date at 2 bytes each. An entry at 1000 is patched at 1014 to
        // 1025. pwrite leaves the file position at the end, so appends continue there.
        ssize_t const count = ::pwrite(m_fd.get(), fields.data() + done, fields.size() - done, static_cast<off_t>(record.offset + 14 + done));
        if (count < 0) {
            // A write interrupted by a signal is retried from the byte where it stopped.
            if (errno == EINTR)
                continue;
            return io_failure(errno);
        }
        done += static_cast<std::size_t>(count);
    }
    return {};
}

// The source copies out the next part of bytes on each call. Once offset reaches the end, it
// returns 0, which ends the stream.
Result<void> ContainerWriter::add_stored_bytes(std::string_view name, std::string_view bytes) {
    std::size_t offset = 0;
    auto const digest = VELLORA_TRY(add_stored_stream(name, [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        std::size_t const count = std::min(size, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, count);
        offset += count;
        return count;
    }));
    (void)digest;  // nothing was expected of these bytes
    return {};
}

Result<Digest> ContainerWriter::add_stored_stream(std::string_view name, ByteSource const& read, std::optional<std::string_view> expected_sha256) {
    // The fields follow Record's order: made_by has the Unix system in its upper byte and 20 below
    // it, and needed is 10. CRC and sizes stay 0 until patched after the data; the offset is set
    // by start_entry.
    Record record { std::string(name), static_cast<std::uint16_t>(ZIP_OPSYS_UNIX << 8 | 20), 10, name_flags(name), ZIP_CM_STORE, container_dos_time, container_dos_date, 0, 0, 0, container_attributes, 0 };
    VELLORA_TRY(start_entry(record));
    // Taken after the local header is written, so the entry's size counts only its data.
    std::uint64_t const data_start = m_offset;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
        return io_failure(ENOMEM);
    // zlib's crc32 with a null buffer returns its starting value.
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    std::string buffer(1 << 20, '\0');
    while (true) {
        std::size_t const count = VELLORA_TRY(read(buffer.data(), buffer.size()));
        if (count == 0)
            break;
        crc = crc_of(crc, buffer.data(), count);
        if (EVP_DigestUpdate(hash.get(), buffer.data(), count) != 1)
            return io_failure(ENOMEM);
        VELLORA_TRY(write(std::string_view(buffer.data(), count)));
    }
    if (expected_sha256) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
            return io_failure(ENOMEM);
        // Compares the expected text with io::hex of the digest, so the expected value must be in
        // the same hex form io::hex produces.
        if (io::hex(std::string_view(reinterpret_cast<char const*>(digest), length)) != *expected_sha256) {
            // Cut back to where the entry began: the archive goes on as if it had never been started.
            if (::ftruncate(m_fd.get(), static_cast<off_t>(record.offset)) != 0 || ::lseek(m_fd.get(), static_cast<off_t>(record.offset), SEEK_SET) < 0)
                return io_failure(errno);
            m_offset = record.offset;
            // The record is not pushed, so finish lists no entry for these bytes.
            return Digest::Differs;
        }
    }
    record.crc = crc;
    // Stored data is not compressed, so both sizes are the byte count. The count fits 32 bits
    // because write refused anything past zip32_limit.
    record.size = record.compressed_size = static_cast<std::uint32_t>(m_offset - data_start);
    VELLORA_TRY(patch_local_header(record));
    m_records.push_back(std::move(record));
    return Digest::Matches;
}

Result<void> ContainerWriter::add_raw_copy(zip_t* source, std::uint64_t index) {
    zip_stat_t status;
    zip_stat_init(&status);
    // ZIP_FL_ENC_RAW keeps the name's bytes as they are stored.
    if (zip_stat_index(source, index, ZIP_FL_ENC_RAW, &status) != 0)
        return failure(describe(zip_get_error(source)));
    zip_uint8_t system = ZIP_OPSYS_DEFAULT;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(source, index, 0, &system, &attributes) != 0)
        return failure(describe(zip_get_error(source)));
    // The writer has no ZIP64 records, so an entry too large for 32-bit fields cannot be copied.
    if (status.size > zip32_limit || status.comp_size > zip32_limit)
        return io_failure(EFBIG);
    // Without a recorded modification time, the fixed container time is used.
    auto const [dos_time, dos_date] = (status.valid & ZIP_STAT_MTIME) ? dos_time_of(status.mtime) : std::pair { container_dos_time, container_dos_date };
    std::string const name(entry_name(source, index));
    // Any method other than store is marked as needing version 20, and store needs 10.
    bool const deflated = status.comp_method != ZIP_CM_STORE;
    Record record { name, static_cast<std::uint16_t>(system << 8 | 20), static_cast<std::uint16_t>(deflated ? 20 : 10), name_flags(name),
        static_cast<std::uint16_t>(status.comp_method), dos_time, dos_date, status.crc, static_cast<std::uint32_t>(status.comp_size),
        static_cast<std::uint32_t>(status.size), attributes, 0 };

    // ZIP_FL_COMPRESSED reads the entry's bytes as stored, so nothing is inflated and the copy
    // matches the source byte for byte.
    zip_file_t* raw = zip_fopen_index(source, index, ZIP_FL_COMPRESSED);
    if (!raw)
        return failure(describe(zip_get_error(source)));
    EntryPtr entry(raw);
    // The local header is written only after the source entry has opened, so a failure to open
    // leaves nothing in the output.
    VELLORA_TRY(start_entry(record));
    std::uint64_t copied = 0;
    std::string buffer(1 << 20, '\0');
    while (true) {
        zip_int64_t const count = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (count < 0) {
            // The reader checks the CRC-32 of a stored entry at its end, even when asked for the bytes as
            // stored; once they have all arrived, a checksum that does not match is no concern of a copy.
            zip_error_t* error = zip_file_get_error(entry.get());
            if (zip_error_code_zip(error) == ZIP_ER_CRC && copied == status.comp_size)
                break;
            return failure(describe(error));
        }
        if (count == 0)
            break;
        copied += static_cast<std::uint64_t>(count);
        VELLORA_TRY(write(std::string_view(buffer.data(), static_cast<std::size_t>(count))));
    }
    // A byte count that differs from the recorded compressed size fails with libzip's
    // inconsistency description.
    if (copied != status.comp_size)
        return failure(describe_code(ZIP_ER_INCONS));
    m_records.push_back(std::move(record));
    return {};
}

// This must be the last call: it appends the directory after every entry, then closes the
// descriptor.
Result<void> ContainerWriter::finish() {
    std::string directory;
    for (auto const& record : m_records) {
        // Each directory record is the central directory signature and made_by, then the fields
        // shared with the local header, then the fields that only the directory carries.
        put32(directory, 0x02014b50);
        put16(directory, record.made_by);
        put_entry_fields(directory, record);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, record.attributes);
        put32(directory, record.offset);
        directory += record.name;
    }
    // The directory starts where the last entry ended. The end record points back to this offset.
    std::uint64_t const directory_offset = m_offset;
    VELLORA_TRY(write(directory));
    std::string end;
    put32(end, 0x06054b50);
    // Both disk numbers are 0, because the archive is a single file.
    put16(end, 0);
    put16(end, 0);
    // The entry count on this disk and the total are the same, and start_entry keeps both below
    // 0xFFFF.
    put16(end, static_cast<std::uint32_t>(m_records.size()));
    put16(end, static_cast<std::uint32_t>(m_records.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(directory_offset));
    // The archive comment is empty.
    put16(end, 0);
    VELLORA_TRY(write(end));
    // Errors from closing are reported too, since an unflushed write can first fail there.
    if (auto closed = m_fd.close(); !closed)
        return io_failure(closed.error());
    return {};
}

}
