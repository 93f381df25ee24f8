#pragma once

// Reading a Word (.docx) file for conversion: the XML parts the page's Word reader needs, as text, and the
// document's images copied into a working folder under their content names. Word archives are
// deflate-compressed; every entry is read through the ZIP reader of document storage with a hard cap, so a
// size claimed in the archive never decides what is held in memory.

#include "framework/app_handle.h"
#include "framework/result.h"

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::document {

// What any entry may inflate to: an XML part over it fails the reading, an image over it is skipped.
inline constexpr std::uint64_t max_word_entry_size = 64ull << 20;

// The result of read_word_document.
struct WordDocument {
    std::string key;
    std::string document;
    std::optional<std::string> relationships;
    std::optional<std::string> numbering;
    std::optional<std::string> styles;
    // Archive entry name to stored asset name, in archive order.
    std::vector<std::pair<std::string, std::string>> media;

    // {"key":…,"document":…,"relationships":…,"numbering":…,"styles":…,"media":{…}}, missing parts as
    // null; entry names that are not UTF-8 are written with each ill-formed sequence replaced by U+FFFD.
    std::string to_json() const;
};

// `media`:{…} with the names in archive order.
void serialize_media_field(std::string& out, std::vector<std::pair<std::string, std::string>> const& media);

// "The Word file is damaged: " and the archive's or reader's description.
std::string word_damaged_error(std::string_view description);

// An entry's bytes, or nullopt when it inflates past the limit (reading stops one byte beyond it).
Result<std::optional<std::string>> read_word_entry(zip_file_t* entry);

// One part as text, BOMs removed; nullopt when the archive has no entry of that name.
Result<std::optional<std::string>> read_word_part(zip_t* archive, std::string_view name);

// Whether an entry name is a copied image, and its extension in lower case when it is.
std::optional<std::string> word_image_extension(std::string_view entry_name);

// Reads the Word file at `source`, storing its images in `working_folder`; `key` is left empty.
Result<WordDocument> import_word_document(std::filesystem::path const& source, std::filesystem::path const& working_folder);

// The key of `path`, its working folder made sure of, then import_word_document into it.
Result<WordDocument> read_word_document_blocking(framework::AppHandle const& app, std::string_view source, std::string_view path);

}
