#include "framework/gtk/application.h"

#include "framework/app_handle.h"
#include "framework/gtk/backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <charconv>
#include <cstdio>

namespace vellora::framework::gtk {

// "1.0.3" as three numbers; missing or unreadable parts read as 0.
static void split_version(std::string_view version, BackendOptions& options) {
    int* parts[] = { &options.version_major, &options.version_minor, &options.version_micro };
    for (int* part : parts) {
        auto const dot = version.find('.');
        auto const number = version.substr(0, dot);
        std::from_chars(number.data(), number.data() + number.size(), *part);
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
}

int run(AppBuilder builder, AppConfig config, RunEventHandler on_run_event, RunOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to open a display.\n");
        return 1;
    }
    BackendOptions backend_options { .automation = options.automation, .application_name = config.product_name, .channel_limits = options.channel_limits };
    split_version(config.version, backend_options);
    // The pages' website data beside the program's other per-user data, never the shared default.
    XdgAppHandle const folders(config.identifier, config.version);
    if (auto data = folders.app_data_dir(), cache = folders.app_cache_dir(); data && cache) {
        backend_options.website_data_directory = (*data / "webview").native();
        backend_options.website_cache_directory = (*cache / "webview").native();
    }
    auto backend = std::make_unique<GtkBackend>(std::move(backend_options));
    auto* gtk_backend = backend.get();
    auto app = builder.build(std::move(config), std::move(backend));
    if (!app) {
        std::fprintf(stderr, "Failed to build the application: %s\n", app.error().c_str());
        return 1;
    }
    gtk_backend->attach(**app);
    // A log-out, `kill` or Ctrl+C in a terminal ends the program the way closing its window does: from
    // the main loop, so that the stores are saved and the documents packed before the process ends.
    for (int const signal : { SIGTERM, SIGHUP, SIGINT }) {
        g_unix_signal_add(signal, +[](gpointer data) -> gboolean {
            static_cast<App*>(data)->request_exit(0);
            return G_SOURCE_CONTINUE;
        }, app->get());
    }
    return (*app)->run(std::move(on_run_event));
}

WebKitWebView* web_view(App& app, std::string const& label) {
    return static_cast<GtkBackend&>(app.backend()).web_view(label);
}

}
