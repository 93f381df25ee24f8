/*
 * Saves the page's draft into the working folder under the document's lock, held in this process
 * and across processes. The stored manifest's source and view fill in whatever the caller leaves
 * out.
 */
#include "src/document/drafts.h"

#include "src/document/cache.h"

namespace vellora::document {

namespace fs = std::filesystem;

Result<void> save_document_draft_blocking(AppHandle const& app, std::string_view path, std::string_view document, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view) {
    std::string const key = cache::key_for_path(path);
    auto lock = cache::DocumentLock::acquire(key);
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    VELLORA_TRY(lock.hold_across_processes(folder));
    cache::remove_stale_temporaries(folder);
    // The stored source and view stay unless new ones are given; the stored share record never does.
    auto const old = read_working_manifest(folder);
    // With no stored manifest, an absent source or view stays absent.
    if (!source && old)
        source = old->source;
    if (!view && old)
        view = old->view;
    // The document is written before the manifest, so a failed write leaves the old manifest in
    // place.
    VELLORA_TRY(cache::write_working_document(folder, document));
    Manifest const manifest = Manifest::create(app.package_version(), std::move(share), std::move(source), std::move(view));
    return cache::write_working_manifest(folder, manifest.to_json());
}

}
