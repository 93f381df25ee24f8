#pragma once

// Document storage: the manifest and the records it carries, the image store, drafts, the housekeeping
// at start-up and exit, and the operations behind the document commands. The command layer reads the
// page's arguments into the typed values these functions take and writes their records back with
// their to_json functions; the container itself (reading, packing, opening) is in container.h, the
// working folders in cache.h.

#include "src/document/cache.h"

#include "framework/app_handle.h"
#include "framework/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellora::document {

// Whether a pack may overwrite a document file that another program changed since this program last
// opened or packed it, and whether it may create one that does not exist.
enum class WhenChanged { Refuse, Replace };
enum class WhenMissing { Create, Refuse };

using framework::AppHandle;

// A published document's share record, stored and passed on without looking into its values.
struct Share {
    std::string doc_id;
    std::string path;
    std::optional<std::string> page_style;

    bool operator==(Share const&) const = default;

    // {"docId":…,"path":…} with ,"pageStyle":… only when there is one.
    void serialize(std::string& out) const;

    // Reads the `share` argument of a draft from parsed JSON: an object whose "docId" and "path" are
    // strings and whose "pageStyle" is a string, null or missing (other keys skipped), or an array of
    // two or three of those. The message is the reader's description (for the argument error).
    static Result<Share> from_value(nlohmann::json const& value);
};

// The file a document was converted from: its base name and modification time in milliseconds.
struct Source {
    std::string name;
    std::uint64_t modified { 0 };

    bool operator==(Source const&) const = default;

    // {"name":…,"modified":…}
    void serialize(std::string& out) const;
    std::string to_json() const;

    // Reads the `source` argument of a draft from parsed JSON: an object of "name" (string) and "modified"
    // (an integer from 0 to 2^64-1), other keys skipped, or an array of exactly those two.
    static Result<Source> from_value(nlohmann::json const& value);
};

// "share":{…} or "share":null.
void serialize_share_field(std::string& out, std::optional<Share> const& share);

// The manifest of a container and of a working folder.
struct Manifest {
    std::string format;
    std::uint32_t version { 0 };
    std::string app;
    std::optional<Share> share;
    std::optional<Source> source;
    std::optional<std::string> view;

    bool operator==(Manifest const&) const = default;

    // A manifest of this program: format "vellor", version 1, and the given values.
    static Manifest create(std::string app, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view);

    // Compact JSON, members in field order, absent optional fields left out. Cannot fail.
    std::string to_json() const;

    // Reads and checks a manifest's text. Failures: "The document's manifest is unreadable: " followed by
    // the reader's description ending " at line L column C"; "This is not a Vellora document." for any
    // format word but "vellor"; "This document was saved by a newer version of Vellora." for a version
    // of 2 or more (the format is checked first).
    static Result<Manifest> from_json(std::string_view text);
};

// The working folder's checked manifest; nullopt when it is missing, unreadable, foreign or newer.
std::optional<Manifest> read_working_manifest(std::filesystem::path const& folder);

struct ShareAndView {
    std::optional<Share> share;
    std::optional<std::string> view;
};

// The manifest's share record and view mode (absent ones included) when there is a manifest, the
// fallbacks otherwise.
ShareAndView share_and_view_or(std::optional<Manifest> const& manifest, std::optional<Share> fallback_share, std::optional<std::string> fallback_view);

// 64 lower-case hexadecimal digits, a dot at position 64, then 1 to 8 of "0"-"9" and "a"-"z".
bool is_asset_name(std::string_view text);

// 1 to 8 bytes of "0"-"9" and "a"-"z"; nothing is lower-cased.
bool is_image_extension(std::string_view text);

// Stores image bytes under their content name "<sha-256 hex>.<extension>" in the folder's "assets" and
// answers the name; an existing regular file of that name is left as it is. The extension is used as
// given: the caller checks it.
Result<std::string> store_asset(std::filesystem::path const& folder, std::string_view bytes, std::string_view extension);

// Reads an image file whole and stores it with store_asset.
Result<std::string> import_asset_file(std::filesystem::path const& folder, std::filesystem::path const& source, std::string_view extension);

// Copies an asset from one working folder's "assets" to another's, unless the target already holds it.
// The copy goes to a temporary file, flushed and then renamed onto the content name, so no truncated file
// can ever stand under that name.
Result<void> copy_asset(std::filesystem::path const& source_folder, std::filesystem::path const& target_folder, std::string_view name);

// The path of a stored image, from a key and a name that come from outside; the file is not opened.
Result<std::filesystem::path> resolve_asset_reference(AppHandle const& app, std::string_view key, std::string_view name);

// What opening a document gives the front-end.
struct OpenDocumentResult {
    struct Text {
        std::string key;
        std::string text;
    };
    struct Container {
        std::string key;
        std::optional<std::string> document;
        std::optional<Share> share;
        std::optional<std::string> view;
        std::optional<std::string> recovery;
    };
    std::variant<Text, Container> content;

    // {"kind":"text","key":…,"text":…} or {"kind":"container","key":…,"document":…,"share":…,"view":…,
    // "recovery":…}, absent fields written as null.
    std::string to_json() const;
};

// An image of a document, as the image commands answer it.
struct DocumentAsset {
    std::string key;
    std::string name;

    // {"key":…,"name":…}
    std::string to_json() const;
};

// Replaces the working copy and writes a fresh manifest of this program beside it: the given share record
// (none drops the stored one), the given source and view or, when none is given, those of the stored
// manifest. Creates the working folder when missing; never touches "clean", "path" or "assets".
Result<void> save_document_draft_blocking(AppHandle const& app, std::string_view path, std::string_view document, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view);

// A working folder with unsaved changes and the document path it was opened for.
struct DirtyDocument {
    std::filesystem::path folder;
    std::string document_path;
};

std::optional<DirtyDocument> dirty_document_in(std::filesystem::path const& folder);
std::vector<DirtyDocument> list_dirty_documents(AppHandle const& app);

// At start-up: removes every working folder that holds nothing the document file lacks (a clean working
// copy, none, or one that is not UTF-8 text). A folder with unsaved changes stays, and so does one whose
// working copy cannot be read for any other reason, since the failure may pass. Failed removals are
// printed to `errors`, one line each.
void prune_working_folders(AppHandle const& app, std::ostream& errors);
void prune_working_folders(AppHandle const& app);

// Packs every dirty working folder that has a readable "path" into that document, also those an earlier
// run left, but never into a file that no longer exists or that another program changed since this
// program last opened or packed it: such a working copy stays unsaved for the next open's recovery. Each failure is printed to `errors` as one line, and the flush goes on.
void flush_all_documents(AppHandle const& app, std::ostream& errors);
void flush_all_documents(AppHandle const& app);

// The blocking parts of the document commands: all of their file work, run on the blocking pool.
Result<OpenDocumentResult> open_document_blocking(AppHandle const& app, std::string_view path);
Result<std::optional<std::string>> peek_document_blocking(std::string_view path);
Result<std::optional<Source>> peek_document_source_blocking(std::string_view path);
// Refuses to overwrite a document file that another program changed since it was opened or packed,
// unless `when_changed` is Replace.
Result<void> pack_document_blocking(AppHandle const& app, std::string_view path, WhenChanged when_changed = WhenChanged::Refuse);
Result<void> close_document_blocking(AppHandle const& app, std::string_view path);
void flush_documents_blocking(AppHandle const& app);
Result<DocumentAsset> add_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view extension, std::string_view bytes);
Result<DocumentAsset> import_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view source, std::string_view extension);
Result<DocumentAsset> copy_document_asset_blocking(AppHandle const& app, std::string_view from_key, std::string_view path, std::string_view name);
Result<void> clear_document_share_blocking(AppHandle const& app, std::string_view path);

}
