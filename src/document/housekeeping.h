#pragma once

// Housekeeping of the working folders: which hold unsaved changes, pruning at start-up, and saving every
// unsaved one into its document on the way out.

#include "framework/app_handle.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vellora::document {

using framework::AppHandle;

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

// The blocking part of the flush command: flush_all_documents, its failures printed to the error stream.
void flush_documents_blocking(AppHandle const& app);

}
