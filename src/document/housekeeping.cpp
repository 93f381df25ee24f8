#include "src/document/housekeeping.h"

#include "src/document/cache.h"
#include "src/document/container.h"

#include <iostream>

namespace vellora::document {

namespace fs = std::filesystem;

// The folders directly inside the documents root, in the listing's order; none when the root cannot be
// located or listed. Entries that cannot be read, or are not folders, are passed over.
static std::vector<fs::path> working_folders(AppHandle const& app) {
    std::vector<fs::path> folders;
    auto root = cache::documents_root(app);
    if (!root)
        return folders;
    std::error_code error;
    fs::directory_iterator listing(*root, error);
    if (error)
        return folders;
    for (auto const& entry : listing) {
        std::error_code status_error;
        if (entry.is_directory(status_error) && !status_error)
            folders.push_back(entry.path());
    }
    return folders;
}

std::optional<DirtyDocument> dirty_document_in(fs::path const& folder) {
    auto text = cache::read_working_file(folder / "document.json");
    if (!text || !*text || cache::is_clean(folder, **text))
        return std::nullopt;
    auto path = cache::read_working_file(folder / "path");
    if (!path || !*path)
        return std::nullopt;
    return DirtyDocument { folder, std::move(**path) };
}

std::vector<DirtyDocument> list_dirty_documents(AppHandle const& app) {
    std::vector<DirtyDocument> documents;
    for (auto const& folder : working_folders(app)) {
        if (auto dirty = dirty_document_in(folder))
            documents.push_back(std::move(*dirty));
    }
    return documents;
}

void prune_working_folders(AppHandle const& app, std::ostream& errors) {
    for (auto const& folder : working_folders(app)) {
        auto text = cache::read_working_file_detailed(folder / "document.json");
        if (text && *text && !cache::is_clean(folder, **text))
            continue;
        // Only a working copy that is missing or not text is given up; one that the system refused to
        // read this time may hold unsaved changes that a later start can still save.
        if (!text && text.error().kind == cache::WorkingFileError::Kind::Unreadable)
            continue;
        std::error_code error;
        fs::remove_all(folder, error);
        if (error)
            errors << "Failed to prune a document's working folder: " << error.message() << '\n';
    }
}

void prune_working_folders(AppHandle const& app) {
    prune_working_folders(app, std::cerr);
}

void flush_all_documents(AppHandle const& app, std::ostream& errors) {
    // The whole list is taken before anything is packed.
    for (auto const& dirty : list_dirty_documents(app)) {
        auto packed = container::pack_working_copy(app, dirty.folder, dirty.document_path, WhenChanged::Refuse, WhenMissing::Refuse);
        if (!packed)
            errors << "Failed to save \"" << dirty.document_path << "\" on the way out: " << packed.error() << '\n';
    }
}

void flush_all_documents(AppHandle const& app) {
    flush_all_documents(app, std::cerr);
}

void flush_documents_blocking(AppHandle const& app) {
    flush_all_documents(app);
}

}
