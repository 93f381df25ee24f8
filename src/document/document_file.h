#pragma once

// The document file as a whole, behind its commands: opening it into its working folder, looking into it,
// packing its working copy into it, closing that copy, and rewriting it without its share record. The
// container format itself (reading, packing, opening) is in container.h, the working folders in cache.h.

#include "src/document/manifest.h"

#include "framework/app_handle.h"
#include "framework/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vellora::document {

// Whether a pack may overwrite a document file that another program changed since this program last
// opened or packed it, and whether it may create one that does not exist.
enum class WhenChanged { Refuse, Replace };
enum class WhenMissing { Create, Refuse };

using framework::AppHandle;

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

// The blocking parts of the document file's commands: all of their file work, run on the blocking pool.
Result<OpenDocumentResult> open_document_blocking(AppHandle const& app, std::string_view path);
Result<std::optional<std::string>> peek_document_blocking(std::string_view path);
Result<std::optional<Source>> peek_document_source_blocking(std::string_view path);
// Refuses to overwrite a document file that another program changed since it was opened or packed,
// unless `when_changed` is Replace.
Result<void> pack_document_blocking(AppHandle const& app, std::string_view path, WhenChanged when_changed = WhenChanged::Refuse);
// Packs the page's document text straight into the file, writing no working copy (container.h).
Result<void> pack_document_text_blocking(AppHandle const& app, std::string_view path, std::string_view document, std::optional<Share> share, std::optional<std::string> view);
Result<void> close_document_blocking(AppHandle const& app, std::string_view path);
Result<void> clear_document_share_blocking(AppHandle const& app, std::string_view path);

}
