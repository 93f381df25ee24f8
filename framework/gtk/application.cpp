#include "framework/gtk/application.h"

#include "framework/gtk/gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace vellora::framework::gtk {

static void finish_with_status(WebKitURISchemeRequest* request, int status, std::string const& content_type, std::string bytes) {
    auto* owned = new std::string(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    auto const size = static_cast<gint64>(g_bytes_get_size(body));
    g_bytes_unref(body);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

static void serve_app_asset(WebKitURISchemeRequest* request, gpointer user_data) {
    auto const& assets = *static_cast<AssetTable const*>(user_data);
    char const* path = webkit_uri_scheme_request_get_path(request);
    auto const asset = assets.find(path ? path : "");
    if (!asset)
        return finish_with_status(request, 404, "text/plain", {});
    auto bytes = assets.read(*asset);
    if (!bytes)
        return finish_with_status(request, 500, "text/plain", bytes.error());
    finish_with_status(request, 200, std::string(asset->mime), std::move(*bytes));
}

int run_application(ApplicationOptions const& options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to open a display.\n");
        return 1;
    }

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, app_scheme, serve_app_asset,
        const_cast<AssetTable*>(options.assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.main_window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.main_window.width, options.main_window.height);
    if (options.main_window.maximized)
        gtk_window_maximize(GTK_WINDOW(window));

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context,
        "is-controlled-by-automation", options.automation ? TRUE : FALSE,
        nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, WebKitWebView* view) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "Vellora");
                webkit_application_info_set_version(info, 1, 0, 3);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                // The driver drives the main window's view instead of opening a browser window of its own.
                g_signal_connect_swapped(session, "create-web-view",
                    G_CALLBACK(+[](WebKitWebView* view) -> WebKitWebView* { return view; }), view);
            }),
            view);
    }

    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    std::string const url = std::string(app_origin) + "/" + options.main_window.page;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

}
