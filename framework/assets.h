#pragma once

#include "framework/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellora::framework {

// One file of the front-end build as it is stored in the executable: zstd-compressed bytes at `offset`
// in the table's blob.
struct EmbeddedAsset {
    std::string_view path;  // relative to the build output, "/" separated, no leading slash
    std::string_view mime;
    size_t offset;
    size_t compressed_size;
    size_t size;
};

// The front-end's assets, sorted by path. Lookups and reads never touch the disk.
class AssetTable {
public:
    AssetTable(std::span<EmbeddedAsset const> entries, unsigned char const* blob)
        : m_entries(entries)
        , m_blob(blob) { }

    std::span<EmbeddedAsset const> entries() const { return m_entries; }

    // Finds an asset by its path; a leading "/" is ignored, and "" or "/" names "index.html".
    std::optional<EmbeddedAsset> find(std::string_view path) const;

    // The asset's original bytes.
    Result<std::string> read(EmbeddedAsset const& asset) const;

private:
    std::span<EmbeddedAsset const> m_entries;
    unsigned char const* m_blob;
};

// The table generated from the front-end build (linked from vellora_embedded_assets).
AssetTable const& embedded_asset_table();

}
