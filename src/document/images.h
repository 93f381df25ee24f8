#pragma once

// The image store of a working folder: images under their content names in "assets", and the blocking
// parts of the image commands.

#include "framework/app_handle.h"
#include "framework/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vellora::document {

using framework::AppHandle;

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

// An image of a document, as the image commands answer it.
struct DocumentAsset {
    std::string key;
    std::string name;

    // {"key":…,"name":…}
    std::string to_json() const;
};

Result<DocumentAsset> add_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view extension, std::string_view bytes);
Result<DocumentAsset> import_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view source, std::string_view extension);
Result<DocumentAsset> copy_document_asset_blocking(AppHandle const& app, std::string_view from_key, std::string_view path, std::string_view name);

}
