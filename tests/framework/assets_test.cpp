/*
 * Checks the generated embedded asset table against the build output it was made from. Every entry
 * must read back byte for byte, and the set of entry paths must equal the set of files on disk.
 * find must map paths, including a leading slash and the root, onto entries.
 */
#include "framework/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using vellora::framework::embedded_asset_table;

// Reads the whole file in binary mode, so bytes such as line endings are compared unchanged.
static std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The build output the table was generated from; every file must come back byte for byte.
TEST(EmbeddedAssets, EveryEntryReadsBackAsTheBuildOutput) {
    // Directory given by the build as a compile definition.
    fs::path const root = VELLORA_EMBEDDED_SNAPSHOT;
    std::set<std::string> on_disk;
    // Relative paths in generic form use forward slashes, the same form as the entry paths.
    for (auto const& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            on_disk.insert(fs::relative(item.path(), root).generic_string());

    auto const& table = embedded_asset_table();
    std::set<std::string> embedded;
    for (auto const& entry : table.entries()) {
        SCOPED_TRACE(std::string(entry.path));
        embedded.insert(std::string(entry.path));
        auto const bytes = table.read(entry);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(*bytes, read_file(root / std::string(entry.path)));
    }
    EXPECT_EQ(embedded, on_disk);
    EXPECT_TRUE(embedded.contains("index.html"));
}

TEST(EmbeddedAssets, LookupByPath) {
    auto const& table = embedded_asset_table();
    struct Case {
        std::string path;
        std::optional<std::string> found;
    };
    // Traced: "" and "/" both resolve to index.html, and a leading slash is stripped. A near name
    // or a path with ".." finds nothing.
    for (auto const& [path, found] : std::vector<Case>{
             {"index.html", "index.html"},
             {"/index.html", "index.html"},
             {"", "index.html"},
             {"/", "index.html"},
             {"missing.html", std::nullopt},
             {"index.htm", std::nullopt},
             {"../index.html", std::nullopt},
         }) {
        SCOPED_TRACE(path);
        auto const asset = table.find(path);
        ASSERT_EQ(asset.has_value(), found.has_value());
        if (asset) {
            EXPECT_EQ(asset->path, *found);
            EXPECT_EQ(asset->mime, "text/html");
        }
    }
}
