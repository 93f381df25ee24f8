// An application with the framework's plugins for the GUI tests: the real GTK backend and the real
// capability, and a test page read from a folder given on the command line (`--pages <folder>`), served
// from an asset table made at start-up. WebKitWebDriver starts it with --automation.

#include "configuration/authority.h"
#include "framework/app.h"
#include "framework/gtk/application.h"
#include "framework/gtk/plugins/plugins.h"
#include "framework/plugins/plugins.h"

#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace framework = vellora::framework;

namespace {

// The folder's files as an asset table, compressed the way the build embeds the front-end.
class Pages {
public:
    // Builds one asset per regular file under the folder. Paths are sorted first, so the blob
    // layout follows path order rather than the directory walk's order. Each file's bytes are
    // compressed with zstd at level 1 and appended to one shared blob. The entry records where
    // they start in the blob, their compressed size and their original size.
    explicit Pages(std::filesystem::path const& folder) {
        std::vector<std::filesystem::path> files;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::ranges::sort(files);
        for (auto const& file : files) {
            std::ifstream stream(file, std::ios::binary);
            std::string const bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            // ZSTD_compressBound gives the worst-case output size, so one call always has room;
            // the resize on the next line trims the buffer to the size that call reports.
            std::string packed(ZSTD_compressBound(bytes.size()), '\0');
            packed.resize(ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(), 1));
            // The name is the path relative to the folder with forward slashes: a file at
            // <folder>/js/main.js becomes "js/main.js", the same form as the window's page value
            // "index.html" below.
            m_names.push_back(std::filesystem::relative(file, folder).generic_string());
            // Only .html and .js get a specific type; any other extension falls back to
            // application/octet-stream.
            m_types.push_back(file.extension() == ".html" ? "text/html" : file.extension() == ".js" ? "text/javascript" : "application/octet-stream");
            // The offset is the blob size before this file is appended, so entries lie back to
            // back: if the first file packs to 50 bytes, it gets offset 0 and the next gets offset
            // 50.
            m_entries.push_back({ .path = {}, .mime = {}, .offset = m_blob.size(), .compressed_size = packed.size(), .size = bytes.size() });
            m_blob += packed;
        }
        // The views into the names are taken once the vectors no longer grow.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            // The views refer to the strings at the same index, so m_names, m_types and m_entries
            // must stay parallel.
            m_entries[i].path = m_names[i];
            m_entries[i].mime = m_types[i];
        }
        // The table gets a pointer into m_blob's storage, and m_blob is not changed after this
        // point, so the pointer stays where it was taken.
        m_table = std::make_unique<framework::AssetTable>(m_entries, reinterpret_cast<unsigned char const*>(m_blob.data()));
    }

    // The pointer belongs to this Pages; main keeps its Pages on the stack until run returns.
    framework::AssetTable const* table() const { return m_table.get(); }

private:
    // Owned strings that each entry's path and mime view, by index.
    std::vector<std::string> m_names;
    std::vector<std::string> m_types;
    std::vector<framework::EmbeddedAsset> m_entries;
    std::string m_blob;
    std::unique_ptr<framework::AssetTable> m_table;
};

}

// Exits with 2 when --pages is missing and with 101 when the built-in capability fails to compile;
// otherwise it returns what the GTK run returns.
int main(int argc, char** argv) {
    framework::gtk::RunOptions options;
    char const* folder = nullptr;
    // Other arguments are ignored. A --pages with nothing after it leaves folder null, and a
    // repeated --pages keeps the last folder.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
        else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            folder = argv[++i];
    }
    if (!folder) {
        std::fprintf(stderr, "usage: %s --pages <folder> [--automation]\n", argv[0]);
        return 2;
    }
    // Only the error text of a failed compile is used; a successful result is dropped.
    if (auto compiled = vellora::configuration::compile_built_in_capability(); !compiled) {
        std::fprintf(stderr, "%s\n", compiled.error().c_str());
        return 101;
    }
    // The folder is read only after the capability check, so a failed compile exits without
    // touching it.
    Pages const pages(folder);

    framework::AppBuilder builder;
    builder.authority({ .plugin_command = vellora::configuration::authorize, .app_command = vellora::configuration::authorize_app_command });
    // Each of the nine plugins is moved into the builder in turn.
    for (auto plugin : { framework::plugins::fs_plugin(), framework::plugins::path_plugin(), framework::plugins::store_plugin(),
             framework::plugins::app_plugin(), framework::plugins::process_plugin(), framework::gtk::plugins::dialog_plugin(),
             framework::gtk::plugins::opener_plugin(), framework::gtk::plugins::window_plugin(), framework::gtk::plugins::drag_drop_plugin() })
        builder.plugin(std::move(plugin));
    // The one window, labelled main, opens index.html, so the folder needs an index.html at its
    // top level.
    framework::AppConfig config {
        .product_name = "Vellora",
        .version = "1.0.3",
        .identifier = "com.vellora.app",
        .windows = { { .label = "main", .title = "Vellora", .page = "index.html", .width = 900, .height = 600 } },
        .assets = pages.table(),
    };
    // options carries only the automation flag parsed above.
    return framework::gtk::run(std::move(builder), std::move(config), {}, options);
}
