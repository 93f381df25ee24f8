#pragma once

// The `.vellor` container, a ZIP archive of "manifest.json", "document.json" and "assets/<asset name>"
// entries: telling a document file's kind, the read-only looks into it, packing a working folder into it,
// opening it into its working folder with recovery of unsaved changes, and writing it without its share
// record. Entries are found by their exact stored names; a later entry of a name replaces an earlier one.
//
// What the readers take from a file is bounded: a text entry ("manifest.json", "document.json") may hold
// at most `max_text_entry_size` bytes, no entry may inflate to more than 1000 times its compressed size
// once past 64 MiB, and opening unpacks at most `UnpackLimits` entries and bytes and never an entry larger
// than the free space left, so a hostile archive fails with "The document is damaged: …" instead of
// filling memory or the disk. The limits lie far beyond anything this program writes, which stores its
// entries uncompressed and never exceeds the 32-bit sizes of a ZIP archive without its 64-bit extension.

#include "src/document/document_file.h"
#include "src/document/manifest.h"
#include "src/document/zip_archive.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace vellora::document::container {

inline constexpr std::uint64_t max_text_entry_size = 256ull << 20;

struct UnpackLimits {
    std::uint64_t max_entries = 65535;
    std::uint64_t max_total_size = 4ull << 30;
};

// What a document file holds: no bytes; a container (its first two bytes are "PK"; the content is not
// kept, open_container reads it); or UTF-8 text, kept whole, a byte-order mark included.
struct DocumentFile {
    struct Empty { };
    struct Container { };
    struct Text {
        std::string text;
    };
    std::variant<Empty, Container, Text> content;
};

// "Failed to read the document: …" when the file cannot be read; "The file is not a document." for bytes
// that are neither empty, "PK"-headed nor UTF-8. A container is told by its first bytes, without reading
// it whole.
Result<DocumentFile> read_document_file(std::filesystem::path const& path);

// An archive whose central directory has been read, over the open file; both are released when it is
// dropped.
struct OpenedContainer {
    zip::ArchivePtr archive;
    std::uint64_t file_size = 0;
};

// "Failed to read the document: …" when the file cannot be opened; "The document is damaged: …" when its
// archive directory cannot be read.
Result<OpenedContainer> open_container(std::filesystem::path const& path);

// The message for an error of the ZIP reader: "The document is damaged: " and its description.
std::string document_damaged_error(std::string_view description);

// The sizes the directory records for an entry, its compressed size no more than the whole file.
zip::EntrySizes entry_sizes(OpenedContainer const& container, std::uint64_t index);

// Reads an opened entry whole as UTF-8 text, its CRC-32 checked, into memory that grows as the bytes
// arrive, whatever size the directory claims. More than `max_text_entry_size` bytes, more than 1000 times
// the compressed size once past 64 MiB (a decompression bomb), a wrong checksum ("Invalid checksum") or
// bytes that are not UTF-8 ("stream did not contain valid UTF-8") give "The document is damaged: …".
Result<std::string> read_container_entry(zip_file_t* entry, zip::EntrySizes const& sizes);

// The checked manifest of the container, nullopt when it has no "manifest.json", or the manifest's message.
Result<std::optional<Manifest>> read_container_manifest(OpenedContainer& container);

// The text of the file's "document.json"; nullopt for an empty or text file, or a container without one.
Result<std::optional<std::string>> read_container_document(std::filesystem::path const& path);

// The manifest's source record; nullopt for an empty or text file, or without a manifest or source.
Result<std::optional<Source>> read_document_source(std::filesystem::path const& path);

// The asset names the text refers to as "assets/<asset name>", found by plain text search, in ascending
// byte order, each once.
std::set<std::string> referenced_assets(std::string_view text);

// Writes the working folder into the document file as a container of its manifest (with `app` set to the
// running version), its working copy and exactly the images the working copy refers to, through a
// staging file that is flushed and moved over the document; then marks the packed text clean. Holds the
// document's lock throughout. On failure before the move the document file, the clean marker and the
// staging directory are as they were.
// Every image goes in only when its bytes hash to its name; a damaged one is taken from the document file
// again, and when that holds no good copy either the pack fails with "An image of the document is damaged:
// …", leaving the working copy unsaved.
//
// Before the container takes the document's place, the document file is compared with what this program
// last opened or packed there (the folder's stamp): a file that another program changed, moved away or
// replaced since then is not overwritten, unless `when_changed` says so. The pack then fails with
// `changed_message` (or `vanished_message` for a file that is gone) and the working copy stays unsaved.
// A file whose size or time changed but whose working copy is still the one last opened or packed (copied
// back, touched) counts as unchanged. A folder without a stamp has nothing to compare; `when_missing`
// says whether such a pack may create a file that does not exist.
inline constexpr std::string_view changed_message = "The file was changed by another program.";
inline constexpr std::string_view vanished_message = "The file was moved or deleted.";
Result<void> pack_working_copy(AppHandle const& app, std::filesystem::path const& folder, std::string_view document_path, WhenChanged when_changed = WhenChanged::Refuse,
    WhenMissing when_missing = WhenMissing::Create);

// Packs a document's text, as the page has it, straight into the document file when its working copy
// could not be written (the data folder is full or refuses writes while the document's own disk may have
// room): a container of this program's manifest (the given share record, the given view or else the
// stored one, the stored source) and the text's images, taken from the working folder or else from the
// document file. Nothing is written into the data or cache folders: the container is written beside the
// document and moved over it. A file that another program changed since this one last opened or packed
// it is refused as pack_working_copy refuses it. After the move the working copy, older than the file
// now, is removed and the file's stamp and clean marker name the packed text; where it cannot be
// removed they stay as they were, so that the exit flush does not pack the older words over the file.
Result<void> pack_document_text(AppHandle const& app, std::string_view document_path, std::string_view text, std::optional<Share> share, std::optional<std::string> view);

// Whether the document file is still what this program last opened or packed, by the folder's stamp and,
// when that differs, by the file's working copy against `known` (the hashes of texts this program put
// there). A file that is gone counts as unchanged only without a stamp.
enum class FileState { Unchanged, Changed, Missing };
FileState document_file_state(std::filesystem::path const& folder, std::filesystem::path const& document_path, std::initializer_list<std::string_view> known);

// Test seam: called by every pack between moving the container over the document and writing the clean
// marker, so that tests can hold a pack there. Empty by default.
void set_pack_seam(std::function<void()> between_commit_and_marker);

// Opens a document file: text comes back as it is; an empty file or a container is unpacked into its
// working folder (images, "path", the working copy and its clean marker, the manifest), unless the working
// folder holds unsaved changes that differ from the file, which stay and come back as `recovery`. Holds the
// document's lock throughout. An image whose file in the working folder has another size than the
// archive's entry is unpacked again. A container refused for the disk's sake (a decompression bomb, an
// entry larger than the free space) takes back the images and the working folder this open made.
Result<OpenDocumentResult> open_working_copy(AppHandle const& app, std::string_view document_path, UnpackLimits const& limits = {});

// Writes the document without its share record into the staging file: a text without its first line when
// that line is a share marker, a container with its manifest rewritten first and every other entry copied
// as it is stored. Answers false, writing nothing, when there is no share record to remove.
Result<bool> write_without_share(std::filesystem::path const& document, std::filesystem::path const& staging);

}
