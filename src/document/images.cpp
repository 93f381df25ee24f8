/*
 * Stores image bytes in a working folder's "assets" under a name made from their SHA-256 digest
 * and their extension, and checks the keys, names and extensions that arrive from outside. Each
 * blocking command first checks its input, then finds or creates the document's working folder
 * through cache, then stores, imports or copies the image and answers the key and name as a
 * DocumentAsset. Every write goes through write_atomically or replace_file, so a regular file
 * found under a content name is taken to be the whole image and is never written again.
 */
#include "src/document/images.h"

#include "src/document/cache.h"
#include "src/document/file_io.h"
#include "src/document/json.h"

#include <fcntl.h>

namespace vellora::document {

namespace fs = std::filesystem;

static bool is_lower_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

bool is_asset_name(std::string_view text) {
    // A valid name is 64 digest digits, a dot and 1 to 8 extension bytes, so 66 to 73 bytes long;
    // "<64 digits>.png" is 68. Upper-case digest digits fail.
    if (text.size() < 66 || text.size() > 73 || text[64] != '.')
        return false;
    for (char const c : text.substr(0, 64)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    // The extension is everything after the dot, so a second dot or an upper-case letter in it
    // fails.
    return is_image_extension(text.substr(65));
}

bool is_image_extension(std::string_view text) {
    if (text.empty() || text.size() > 8)
        return false;
    for (char const c : text) {
        if (!is_lower_alphanumeric(c))
            return false;
    }
    return true;
}

Result<std::string> store_asset(fs::path const& folder, std::string_view bytes, std::string_view extension) {
    // The name depends only on the bytes and the extension: storing the same bytes twice with
    // "png" gives one file, while the same bytes with "png" and "jpg" give two files.
    std::string name = io::sha256_hex(bytes);
    name += '.';
    name += extension;
    fs::path const target = folder / "assets" / name;
    // Equal names mean equal bytes: a stored image is neither read nor compared again.
    if (io::is_regular_file(target))
        return name;
    VELLORA_TRY(cache::write_atomically(target, bytes));
    return name;
}

Result<std::string> import_asset_file(fs::path const& folder, fs::path const& source, std::string_view extension) {
    // Both a failed open and a failed read are reported as read failures, with the system's
    // wording of the errno.
    auto const read_failure = [](int error) { return failure("Failed to read the image: " + io::system_message(error)); };
    auto file = io::open_file(source, O_RDONLY);
    if (!file)
        return read_failure(file.error());
    // No limit is passed, so the whole source file is held in memory before it is stored.
    auto bytes = io::read_to_end(file->get());
    if (!bytes)
        return read_failure(bytes.error());
    return store_asset(folder, *bytes, extension);
}

Result<void> copy_asset(fs::path const& source_folder, fs::path const& target_folder, std::string_view name) {
    fs::path const target = target_folder / "assets" / name;
    // When the target already holds the name, nothing is done and the source is not even checked.
    if (io::is_regular_file(target))
        return {};
    fs::path const source = source_folder / "assets" / name;
    // The source is checked before it is opened, so a missing image gets the same message as in
    // resolve_asset_reference rather than a system error.
    if (!io::is_regular_file(source))
        return failure("The image is no longer available.");
    auto const fail = [](int error) { return failure("Failed to copy the image: " + io::system_message(error)); };
    auto in = io::open_file(source, O_RDONLY);
    if (!in)
        return fail(in.error());
    // Through a temporary file: a name under "assets" always holds the whole image.
    auto const copied = io::replace_file(cache::temp_path_for(target), target, [&](int out) { return io::copy_to_end(in->get(), out); });
    // The errno is that of the step of replace_file that failed.
    if (!copied)
        return fail(copied.error());
    return {};
}

Result<fs::path> resolve_asset_reference(AppHandle const& app, std::string_view key, std::string_view name) {
    // Both values are checked before any path is joined; an asset name can hold no '/', so joining
    // it cannot lead out of "assets".
    if (!cache::is_document_key(key) || !is_asset_name(name))
        return failure("The image reference is malformed.");
    // A failed lookup is answered as its own error; finding no folder is a separate, empty
    // outcome.
    auto const folder = VELLORA_TRY(cache::find_working_folder(app, key));
    if (!folder)
        return failure("The image is no longer available.");
    fs::path const file = *folder / "assets" / name;
    if (!io::is_regular_file(file))
        return failure("The image is no longer available.");
    return file;
}

std::string DocumentAsset::to_json() const {
    // Both fields are escaped through json::write_string, so quotation marks or control bytes in
    // them stay valid JSON.
    std::string out = "{\"key\":";
    json::write_string(out, key);
    out += ",\"name\":";
    json::write_string(out, name);
    out += '}';
    return out;
}

// Adding and importing alike: the extension is checked before the document's working folder is made,
// then `store` puts the image into that folder and answers its name.
template<typename Store>
static Result<DocumentAsset> store_document_asset(AppHandle const& app, std::string_view path, std::string_view extension, Store store) {
    if (!is_image_extension(extension))
        return failure("Unsupported image type.");
    // The key comes from the document path alone, so every image of one document lands in the same
    // working folder.
    std::string key = cache::key_for_path(path);
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    std::string name = VELLORA_TRY(store(folder));
    return DocumentAsset { std::move(key), std::move(name) };
}

Result<DocumentAsset> add_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view extension, std::string_view bytes) {
    return store_document_asset(app, path, extension, [&](fs::path const& folder) { return store_asset(folder, bytes, extension); });
}

Result<DocumentAsset> import_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view source, std::string_view extension) {
    return store_document_asset(app, path, extension, [&](fs::path const& folder) { return import_asset_file(folder, source, extension); });
}

Result<DocumentAsset> copy_document_asset_blocking(AppHandle const& app, std::string_view from_key, std::string_view path, std::string_view name) {
    // These are the same checks as in resolve_asset_reference, because the source key and name
    // come from outside as well.
    if (!cache::is_document_key(from_key) || !is_asset_name(name))
        return failure("The image reference is malformed.");
    // The source is looked up before the target's folder is made: a dangling reference creates nothing.
    auto const source = VELLORA_TRY(cache::find_working_folder(app, from_key));
    if (!source)
        return failure("The image is no longer available.");
    std::string key = cache::key_for_path(path);
    fs::path const target = VELLORA_TRY(cache::ensure_working_folder(app, key));
    VELLORA_TRY(copy_asset(*source, target, name));
    // The name is answered unchanged: content names are the same in every working folder.
    return DocumentAsset { std::move(key), std::string(name) };
}

}
