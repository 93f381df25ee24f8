#include "configuration/authority.h"
#include "framework/assets.h"
#include "framework/gtk/application.h"

#include <cstdio>
#include <cstring>

// Starts the program on the framework layer with its main window. The full start-up (the context thread,
// plugins, states, setup step and commands) replaces this.
int main(int argc, char** argv) {
    namespace framework = vellora::framework;
    framework::gtk::RunOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
    if (auto compiled = vellora::configuration::compile_built_in_capability(); !compiled) {
        std::fprintf(stderr, "%s\n", compiled.error().c_str());
        return 101;
    }
    framework::AppBuilder builder;
    builder.authority({ .plugin_command = vellora::configuration::authorize, .app_command = vellora::configuration::authorize_app_command });
    framework::AppConfig config {
        .product_name = "Vellora",
        .version = "1.0.3",
        .identifier = "com.vellora.app",
        .windows = { { .label = "main", .title = "Vellora", .page = "index.html", .width = 900, .height = 600, .min_width = 860, .min_height = 520, .maximized = true } },
        .assets = &framework::embedded_asset_table(),
    };
    return framework::gtk::run(std::move(builder), std::move(config), {}, options);
}
