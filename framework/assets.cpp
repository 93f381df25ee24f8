/*
 * Finds front-end files in a table of embedded entries sorted by path, then inflates an entry's
 * zstd frame from the shared blob into a string of exactly its recorded size.
 */
#include "framework/assets.h"

#include <zstd.h>

#include <algorithm>

namespace vellora::framework {

std::optional<EmbeddedAsset> AssetTable::find(std::string_view path) const {
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty())
        path = "index.html";
    // The binary search needs m_entries sorted by path. The first entry not less than the wanted
    // path must equal it exactly.
    auto const found = std::lower_bound(m_entries.begin(), m_entries.end(), path,
        [](EmbeddedAsset const& entry, std::string_view wanted) { return entry.path < wanted; });
    if (found == m_entries.end() || found->path != path)
        return std::nullopt;
    return *found;
}

Result<std::string> AssetTable::read(EmbeddedAsset const& asset) const {
    std::string bytes(asset.size, '\0');
    auto const written = ZSTD_decompress(bytes.data(), bytes.size(), m_blob + asset.offset, asset.compressed_size);
    if (ZSTD_isError(written))
        return failure(std::string("The embedded asset is damaged: ") + ZSTD_getErrorName(written));
    if (written != asset.size)
        return failure("The embedded asset is damaged: wrong size");
    return bytes;
}

}
