// A small application for the GUI test of the document commands and the image scheme: the real GTK
// backend, the document command handler, the "vellora-asset" scheme, and one test page given on the
// command line (`--page <file>`), served as "index.html" to window "main".
//
// WebKitWebDriver starts it with --automation and drives window "main".

#include "framework/app.h"
#include "framework/gtk/application.h"
#include "src/document/commands.h"
#include "src/document/protocol.h"

#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace framework = vellora::framework;
using vellora::Result;

int main(int argc, char** argv) {
    framework::gtk::RunOptions options;
    char const* page = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
        else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
            page = argv[++i];
    }
    std::ifstream stream(page ? page : "", std::ios::binary);
    if (!stream) {
        std::fprintf(stderr, "usage: document_test_host --page <file> [--automation]\n");
        return 2;
    }
    std::string const html((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The page is stored as the build embeds the front-end: zstd-compressed.
    std::string blob(ZSTD_compressBound(html.size()), '\0');
    blob.resize(ZSTD_compress(blob.data(), blob.size(), html.data(), html.size(), 3));
    framework::EmbeddedAsset const asset { .path = "index.html", .mime = "text/html", .offset = 0, .compressed_size = blob.size(), .size = html.size() };
    framework::AssetTable const table({ &asset, 1 }, reinterpret_cast<unsigned char const*>(blob.data()));

    framework::AppBuilder builder;
    builder.authority({
        .plugin_command = [](auto...) -> Result<void> { return vellora::failure("No plugin is served here."); },
        .app_command = [](std::string_view command, std::string_view, vellora::configuration::OriginKind origin) -> Result<void> {
            if (origin != vellora::configuration::OriginKind::App)
                return vellora::failure("Command " + std::string(command) + " is not allowed from this page.");
            return {};
        },
    });
    builder.invoke_handler([](framework::Call& call) {
        if (!vellora::document::is_document_command(call.command()))
            return false;
        vellora::document::dispatch_document_command(call);
        return true;
    });
    builder.register_asynchronous_uri_scheme_protocol("vellora-asset", vellora::document::protocol::handle_asset_request);
    framework::AppConfig config {
        .product_name = "Vellora",
        .version = "1.0.3",
        .identifier = "com.vellora.app",
        .windows = { { .label = "main", .title = "Document test", .page = "index.html", .width = 800, .height = 600 } },
        .assets = &table,
    };
    return framework::gtk::run(std::move(builder), std::move(config), {}, options);
}
