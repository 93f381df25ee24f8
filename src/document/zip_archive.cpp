#include "src/document/zip_archive.h"

#include "src/document/file_io.h"

#include <cerrno>

namespace vellora::document::zip {

// Entries of a document container are all written the same way: the DOS time 00:00:00 of the DOS date
// 1980-01-01, and the Unix mode 100644 in the upper half of the external attributes.
static constexpr zip_uint16_t container_dos_time = 0x0000;
static constexpr zip_uint16_t container_dos_date = 0x0021;
static constexpr zip_uint32_t container_attributes = 0100644u << 16;

std::string describe(zip_error_t* error) {
    std::string const text = zip_error_strerror(error);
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
    if (!archive)
        return failure(describe_code(code, errno));
    return ArchivePtr(archive);
}

std::uint64_t entry_count(zip_t* archive) {
    zip_int64_t const count = zip_get_num_entries(archive, 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string_view entry_name(zip_t* archive, std::uint64_t index) {
    char const* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    return name ? std::string_view(name) : std::string_view();
}

std::optional<std::uint64_t> find_last(zip_t* archive, std::string_view name) {
    for (std::uint64_t index = entry_count(archive); index-- > 0;) {
        if (entry_name(archive, index) == name)
            return index;
    }
    return std::nullopt;
}

Result<EntryPtr> open_entry(zip_t* archive, std::uint64_t index) {
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        return failure(describe(zip_get_error(archive)));
    return EntryPtr(entry);
}

std::uint64_t declared_size(zip_t* archive, std::uint64_t index) {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive, index, 0, &status) != 0 || !(status.valid & ZIP_STAT_SIZE))
        return 0;
    return status.size;
}

Result<std::size_t> read_entry(zip_file_t* entry, char* buffer, std::size_t size) {
    zip_int64_t const count = zip_fread(entry, buffer, size);
    if (count < 0)
        return failure(describe(zip_file_get_error(entry)));
    return static_cast<std::size_t>(count);
}

Result<ArchiveWriter> ArchiveWriter::create(std::filesystem::path const& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return failure(describe_code(code, errno));
    return ArchiveWriter(ArchivePtr(archive));
}

std::string ArchiveWriter::last_error() {
    return describe(zip_get_error(m_archive.get()));
}

Result<void> ArchiveWriter::add_stored(std::string_view name, zip_source_t* source) {
    if (!source)
        return failure(last_error());
    std::string const name_text(name);
    zip_int64_t const index = zip_file_add(m_archive.get(), name_text.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return failure(last_error());
    }
    auto const entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(m_archive.get(), entry, ZIP_CM_STORE, 0) != 0
        || zip_file_set_dostime(m_archive.get(), entry, container_dos_time, container_dos_date, 0) != 0
        || zip_file_set_external_attributes(m_archive.get(), entry, 0, ZIP_OPSYS_UNIX, container_attributes) != 0)
        return failure(last_error());
    return {};
}

Result<void> ArchiveWriter::add_stored_bytes(std::string_view name, std::string_view bytes) {
    return add_stored(name, zip_source_buffer(m_archive.get(), bytes.data(), bytes.size(), 0));
}

Result<void> ArchiveWriter::add_stored_file(std::string_view name, std::filesystem::path const& file) {
    return add_stored(name, zip_source_file(m_archive.get(), file.c_str(), 0, -1));
}

Result<void> ArchiveWriter::add_raw_copy(zip_t* source, std::uint64_t index) {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(source, index, ZIP_FL_ENC_RAW, &status) != 0)
        return failure(describe(zip_get_error(source)));
    zip_uint8_t system = ZIP_OPSYS_DEFAULT;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(source, index, 0, &system, &attributes) != 0)
        return failure(describe(zip_get_error(source)));
    zip_source_t* data = zip_source_zip(m_archive.get(), source, index, ZIP_FL_COMPRESSED, 0, -1);
    if (!data)
        return failure(last_error());
    // The name's bytes stay as they are; only a name that is UTF-8 is marked as such.
    std::string_view const name = entry_name(source, index);
    zip_flags_t const encoding = io::is_valid_utf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
    zip_int64_t const added = zip_file_add(m_archive.get(), std::string(name).c_str(), data, encoding);
    if (added < 0) {
        zip_source_free(data);
        return failure(last_error());
    }
    auto const entry = static_cast<zip_uint64_t>(added);
    // The method is set to the one the bytes are in: otherwise a stored entry would be compressed anew.
    if (zip_set_file_compression(m_archive.get(), entry, static_cast<zip_int32_t>(status.comp_method), 0) != 0
        || zip_file_set_external_attributes(m_archive.get(), entry, 0, system, attributes) != 0
        || ((status.valid & ZIP_STAT_MTIME) && zip_file_set_mtime(m_archive.get(), entry, status.mtime, 0) != 0))
        return failure(last_error());
    return {};
}

Result<void> ArchiveWriter::finish() {
    if (zip_close(m_archive.get()) != 0)
        return failure(last_error());
    // zip_close has freed the archive.
    (void)m_archive.release();
    return {};
}

}
