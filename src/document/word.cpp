/*
 * Reads a .docx archive into a WordDocument. open_word_archive opens the file through the ZIP
 * reader, and read_word_part pulls the required document part and the optional relationships,
 * numbering and styles parts as UTF-8 text. A pass over every entry then copies the images under
 * word/media/ into the working folder with store_asset. Every entry goes through read_word_entry,
 * which stops one byte past max_word_entry_size, so an oversized part fails the import while an
 * oversized image is only skipped. read_word_document_blocking adds the cache key and working
 * folder around the import, and to_json turns the result into the JSON handed on.
 */
#include "src/document/word.h"

#include "src/document/cache.h"
#include "src/document/file_io.h"
#include "src/document/images.h"
#include "src/document/json.h"
#include "src/document/zip_archive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vellora::document {

namespace fs = std::filesystem;

// Shared by two cases: a file the ZIP reader will not open (other than an i/o failure), and an
// archive without word/document.xml.
static constexpr std::string_view not_a_word_document = "This is not a Word document.";
static constexpr std::string_view media_prefix = "word/media/";

// Every damaged-file message starts with this prefix, whether the description comes from libzip or
// from the entry reader.
std::string word_damaged_error(std::string_view description) {
    return "The Word file is damaged: " + std::string(description);
}

// A missing part becomes JSON null rather than an empty string, so an absent part stays distinct
// from a present but empty one.
static void write_optional_text(std::string& out, std::optional<std::string> const& text) {
    if (text)
        json::write_string(out, *text);
    else
        out += "null";
}

// The first flag puts a comma only between pairs: two pairs give {"a":"x","b":"y"}, and an empty
// vector gives {}.
void serialize_media_field(std::string& out, std::vector<std::pair<std::string, std::string>> const& media) {
    out += "\"media\":{";
    bool first = true;
    for (auto const& [entry, asset] : media) {
        if (!first)
            out += ',';
        first = false;
        // Entry names are raw bytes from the archive (old tools write CP437): the JSON text must stay UTF-8.
        json::write_string(out, io::to_utf8_lossy(entry));
        out += ':';
        json::write_string(out, asset);
    }
    out += '}';
}

// The field order is fixed. When the value comes straight from import_word_document rather than
// read_word_document_blocking, key is empty and is written as "".
std::string WordDocument::to_json() const {
    std::string out = "{\"key\":";
    json::write_string(out, key);
    out += ",\"document\":";
    json::write_string(out, document);
    out += ",\"relationships\":";
    write_optional_text(out, relationships);
    out += ",\"numbering\":";
    write_optional_text(out, numbering);
    out += ",\"styles\":";
    write_optional_text(out, styles);
    out += ',';
    serialize_media_field(out, media);
    out += '}';
    return out;
}

Result<std::optional<std::string>> read_word_entry(zip_file_t* entry) {
    // The buffer grows with what arrives, up to one byte past the limit: the header's size is not trusted.
    std::string bytes;
    std::size_t used = 0;
    while (true) {
        if (used == bytes.size())
            bytes.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 2, 64 << 10), max_word_entry_size + 1));
        // The buffer is already at the cap and full, so used is max_word_entry_size + 1. Stopping
        // here is what makes the check below report the entry as too large.
        if (used == bytes.size())
            break;
        auto const count = zip::read_entry(entry, bytes.data() + used, bytes.size() - used);
        if (!count)
            return failure(word_damaged_error(count.error()));
        // A read of zero bytes is the end of the entry.
        if (*count == 0)
            break;
        used += *count;
    }
    // Only a buffer that filled to the cap exceeds the limit. An entry of exactly
    // max_word_entry_size bytes passes, because the next read returns 0 before the cap is reached.
    if (used > max_word_entry_size)
        return std::optional<std::string> {};
    bytes.resize(used);
    return std::optional<std::string>(std::move(bytes));
}

Result<std::optional<std::string>> read_word_part(zip_t* archive, std::string_view name) {
    // find_last picks the last entry of that name, so a later duplicate of a part replaces an
    // earlier one.
    auto const index = zip::find_last(archive, name);
    if (!index)
        return std::optional<std::string> {};
    auto entry = zip::open_entry(archive, *index);
    if (!entry) {
        // An entry that find_last saw but libzip then reports as not found counts as an absent
        // part, not as damage.
        if (entry.error() == "specified file not found in archive")
            return std::optional<std::string> {};
        return failure(word_damaged_error(entry.error()));
    }
    auto bytes = VELLORA_TRY(read_word_entry(entry->get()));
    // Unlike an image, an oversized XML part stops the whole import.
    if (!bytes)
        return failure("The Word file is too large to convert.");
    // Parts are returned as text, so bytes that are not valid UTF-8 fail the import here.
    if (!io::is_valid_utf8(*bytes))
        return failure("The Word file is damaged.");
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    std::size_t start = 0;
    // Repeated BOMs are all stripped: with two at the front, start ends at 6, and erase removes
    // both.
    while (std::string_view(*bytes).substr(start, bom.size()) == bom)
        start += bom.size();
    bytes->erase(0, start);
    return bytes;
}

// Examples: "word/media/Image1.PNG" gives "png"; "word/media/a." and "word/media/notes.txt" give
// nullopt. The extension is taken after the last dot of the rest of the name, so
// "word/media/sub/x.jpg" gives "jpg" too.
std::optional<std::string> word_image_extension(std::string_view entry_name) {
    if (!entry_name.starts_with(media_prefix))
        return std::nullopt;
    auto const rest = entry_name.substr(media_prefix.size());
    auto const dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size())
        return std::nullopt;
    std::string extension(rest.substr(dot + 1));
    // Lowers ASCII letters only, by arithmetic, so the result does not depend on the locale.
    std::ranges::transform(extension, extension.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    static constexpr std::array<std::string_view, 7> images = { "png", "jpg", "jpeg", "gif", "bmp", "svg", "webp" };
    if (std::ranges::find(images, extension) == images.end())
        return std::nullopt;
    return extension;
}

static Result<zip::ArchivePtr> open_word_archive(fs::path const& source) {
    auto const read_failure = [](int error) { return failure("Failed to read the Word file: " + io::system_message(error)); };
    // O_CLOEXEC keeps the descriptor from passing into child processes.
    auto file = io::open_file(source, O_RDONLY | O_CLOEXEC);
    if (!file)
        return read_failure(file.error());
    struct stat status {};
    if (::fstat(file->get(), &status) != 0)
        return read_failure(errno);
    // A directory is refused here with EISDIR, so it reports a read failure instead of reaching
    // the ZIP reader.
    if (S_ISDIR(status.st_mode))
        return read_failure(EISDIR);
    // On failure the descriptor is still owned by file and is closed when it goes out of scope. On
    // success it is released below.
    auto archive = zip::open_for_reading(file->get());
    if (!archive) {
        // A read failure of the file is the file's fault, not a sign that it is something else.
        if (archive.error().starts_with("i/o error"))
            return failure(word_damaged_error(archive.error()));
        return failure(std::string(not_a_word_document));
    }
    (void)file->release();  // the archive owns the descriptor now
    return std::move(*archive);
}

// The entry's name as the central directory holds it; a header libzip cannot read is a damaged file.
static Result<std::string_view> entry_header_name(zip_t* archive, std::uint64_t index) {
    char const* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!name)
        return failure(word_damaged_error(zip::describe(zip_get_error(archive))));
    return std::string_view(name);
}

Result<WordDocument> import_word_document(fs::path const& source, fs::path const& working_folder) {
    auto archive = VELLORA_TRY(open_word_archive(source));
    WordDocument result;
    // The main document part must exist. Its absence means the ZIP is something other than a Word
    // file.
    auto document = VELLORA_TRY(read_word_part(archive.get(), "word/document.xml"));
    if (!document)
        return failure(std::string(not_a_word_document));
    result.document = std::move(*document);
    // The other three parts may be absent (nullopt), but a damaged, oversized or non-UTF-8 one
    // still fails the import.
    result.relationships = VELLORA_TRY(read_word_part(archive.get(), "word/_rels/document.xml.rels"));
    result.numbering = VELLORA_TRY(read_word_part(archive.get(), "word/numbering.xml"));
    result.styles = VELLORA_TRY(read_word_part(archive.get(), "word/styles.xml"));
    std::uint64_t const count = zip::entry_count(archive.get());
    for (std::uint64_t index = 0; index < count; ++index) {
        auto const name = VELLORA_TRY(entry_header_name(archive.get(), index));
        // Names outside word/media/, or without an accepted image extension, are skipped without
        // opening the entry.
        auto const extension = word_image_extension(name);
        if (!extension)
            continue;
        auto entry = zip::open_entry(archive.get(), index);
        if (!entry)
            return failure(word_damaged_error(entry.error()));
        auto const bytes = VELLORA_TRY(read_word_entry(entry->get()));
        if (!bytes)
            continue;  // too large to copy: left out, the rest of the document still converts
        // The bytes are stored once per matching entry, even for a duplicate name. Only the last
        // stored asset name is kept in media.
        auto asset = VELLORA_TRY(store_asset(working_folder, *bytes, *extension));
        // A later entry of the same name replaces an earlier one, as it does for the parts.
        auto const same = std::ranges::find(result.media, name, &std::pair<std::string, std::string>::first);
        if (same != result.media.end())
            same->second = std::move(asset);
        else
            result.media.emplace_back(std::string(name), std::move(asset));
    }
    return result;
}

Result<WordDocument> read_word_document_blocking(framework::AppHandle const& app, std::string_view source, std::string_view path) {
    // The key comes from the document's path, while the bytes are read from source, which can be a
    // different file.
    auto const key = cache::key_for_path(path);
    auto const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    auto result = VELLORA_TRY(import_word_document(fs::path(std::string(source)), folder));
    // Set last, because import_word_document leaves key empty.
    result.key = key;
    return result;
}

}
