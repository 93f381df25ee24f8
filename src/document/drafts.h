#pragma once

// Drafts: the working copy the page saves while the writer types, with the manifest beside it.

#include "src/document/manifest.h"

#include "framework/app_handle.h"
#include "framework/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellora::document {

using framework::AppHandle;

// Replaces the working copy and writes a fresh manifest of this program beside it: the given share record
// (none drops the stored one), the given source and view or, when none is given, those of the stored
// manifest. Creates the working folder when missing; never touches "clean", "path" or "assets".
Result<void> save_document_draft_blocking(AppHandle const& app, std::string_view path, std::string_view document, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view);

}
