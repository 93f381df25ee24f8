/*
 * Routes the document file's commands to container.h and cache.h. Open, the two peeks and the text
 * pack pass the path straight on, while pack first gets the working folder for the path's key.
 * Close and share clearing take the document lock in this process, then hold it across processes
 * over the working folder, before touching any file. to_json renders an open's result for the
 * front-end.
 */
#include "src/document/document_file.h"

#include "src/document/cache.h"
#include "src/document/container.h"
#include "src/document/file_io.h"
#include "src/document/json.h"

namespace vellora::document {

namespace fs = std::filesystem;

// An absent value becomes JSON null and a present one a JSON string, which covers the nullable
// fields of a container result.
static void write_optional_string(std::string& out, std::optional<std::string> const& text) {
    if (text)
        json::write_string(out, *text);
    else
        out += "null";
}

std::string OpenDocumentResult::to_json() const {
    std::string out = "{\"kind\":";
    // The variant holds only Text or Container, so anything that is not Text is read as Container
    // below.
    if (auto const* text = std::get_if<Text>(&content)) {
        out += "\"text\",\"key\":";
        json::write_string(out, text->key);
        out += ",\"text\":";
        json::write_string(out, text->text);
    } else {
        auto const& container = std::get<Container>(content);
        out += "\"container\",\"key\":";
        json::write_string(out, container.key);
        out += ",\"document\":";
        write_optional_string(out, container.document);
        out += ',';
        // No "share" key is written here: serialize_share_field writes its own key and value, as
        // the documented output shows.
        serialize_share_field(out, container.share);
        out += ",\"view\":";
        write_optional_string(out, container.view);
        out += ",\"recovery\":";
        write_optional_string(out, container.recovery);
    }
    out += '}';
    return out;
}

Result<OpenDocumentResult> open_document_blocking(AppHandle const& app, std::string_view path) {
    // The default UnpackLimits apply, so every open from the front-end gets the same bounds.
    return container::open_working_copy(app, path);
}

Result<std::optional<std::string>> peek_document_blocking(std::string_view path) {
    return container::read_container_document(path);
}

Result<std::optional<Source>> peek_document_source_blocking(std::string_view path) {
    return container::read_document_source(path);
}

Result<void> pack_document_blocking(AppHandle const& app, std::string_view path, WhenChanged when_changed) {
    // A failure to get the working folder returns its error before anything is packed.
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, cache::key_for_path(path)));
    return container::pack_working_copy(app, folder, path, when_changed);
}

Result<void> pack_document_text_blocking(AppHandle const& app, std::string_view path, std::string_view document, std::optional<Share> share, std::optional<std::string> view) {
    return container::pack_document_text(app, path, document, std::move(share), std::move(view));
}

Result<void> close_document_blocking(AppHandle const& app, std::string_view path) {
    std::string const key = cache::key_for_path(path);
    // The in-process lock comes first, so that no other operation on the same key runs while the
    // folder is made and the cross-process hold is taken.
    auto lock = cache::DocumentLock::acquire(key);
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    VELLORA_TRY(lock.hold_across_processes(folder));
    return cache::close_working_copy(folder);
}

Result<void> clear_document_share_blocking(AppHandle const& app, std::string_view path) {
    // The document file is rewritten: no pack or open of the same document may run meanwhile.
    std::string const key = cache::key_for_path(path);
    auto lock = cache::DocumentLock::acquire(key);
    // The working folder is not made for this: only one that is there is locked.
    std::optional<fs::path> folder;
    // A failed lookup and a missing folder both leave `folder` empty, so the rewrite then runs
    // under the in-process lock only.
    if (auto found = cache::find_working_folder(app, key); found && *found) {
        folder = std::move(**found);
        VELLORA_TRY(lock.hold_across_processes(*folder));
    }
    // The file this program knew stays known after the rewrite; one that another program changed does not.
    bool known = false;
    if (folder) {
        auto const marker = cache::read_working_file(*folder / "clean");
        // The clean marker's content is passed as the one known hash, so `known` needs a readable,
        // non-empty marker and an unchanged file.
        known = marker && *marker && container::document_file_state(*folder, path, { **marker }) == container::FileState::Unchanged;
    }
    fs::path const staging = VELLORA_TRY(cache::staging_path(app, "vellor-document", "vellor"));
    auto const written = container::write_without_share(path, staging);
    if (!written) {
        io::remove_quietly(staging);
        return failure(written.error());
    }
    // False means there was no share record to remove, so nothing was staged and the file is left
    // untouched.
    if (!*written)
        return {};
    if (auto committed = cache::commit_staged_file(staging, path); !committed) {
        io::remove_quietly(staging);
        return committed;
    }
    // Only a file this program knew is stamped again; one that another program changed stays
    // changed for later packs.
    if (known)
        cache::record_file_stamp(*folder, path);
    return {};
}

}
