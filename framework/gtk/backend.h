#pragma once

// The GTK 3 + WebKitGTK backend of the application: one GtkWindow with a menu bar and a web view per
// window label, the application's own scheme (its pages), each view's command channel and the registered custom
// schemes. It translates platform events into calls of App and does not decide.

#include "framework/app.h"
#include "framework/channel_wire.h"
#include "framework/gtk/command_channel.h"

#include <map>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace vellora::framework::gtk {

struct BackendOptions {
    // Lets WebKitWebDriver drive the web view of window "main" (the end-to-end tests).
    bool automation { false };
    std::string application_name { "Vellora" };
    int version_major { 0 };
    int version_minor { 0 };
    int version_micro { 0 };
    ChannelLimits channel_limits {};
    // Where the web views keep their website data (local storage: the sign-in tokens) and their
    // cache; each folder is made the user's own (0700). Without them the data lives in memory only.
    std::string website_data_directory {};
    std::string website_cache_directory {};
};

class GtkBackend final : public Backend {
public:
    // GTK must be initialised already.
    explicit GtkBackend(BackendOptions options);
    ~GtkBackend() override;

    // Connects the backend to the application built on it (before it runs).
    void attach(App& app) { m_app = &app; }

    void wake() override;
    void register_scheme(std::string const& scheme) override;
    Result<void> create_window(WindowOptions const& options) override;
    void show_window(std::string const& label) override;
    void focus_window(std::string const& label) override;
    void unminimize_window(std::string const& label) override;
    void close_window(std::string const& label) override;
    void destroy_window(std::string const& label) override;
    void evaluate_script(std::string const& label, std::string const& script) override;
    void open_external(std::string const& url) override;
    void set_menu(MenuBar const& menu) override;
    void update_submenu(Submenu const& submenu) override;
    void run(std::function<void()> started) override;
    void quit() override;

    // The platform web view of a window, for code that needs WebKit itself (printing); null without one.
    WebKitWebView* web_view(std::string const& label) const;
    // The platform window, for tests and platform code; null without one.
    GtkWidget* gtk_window(std::string const& label) const;

    struct Window;

private:
    static void on_app_request(WebKitURISchemeRequest* request, void* self);
    static void on_custom_request(WebKitURISchemeRequest* request, void* self);
    void open_channel(Window& window, WebKitUserMessage* message);
    void dispatch_call(std::string const& label, channel::CallRecord call, Responder responder);
    std::string label_of(WebKitWebView* view) const;
    void build_menu(Window& window, MenuBar const& menu);
    void window_destroyed(std::string const& label);

    BackendOptions m_options;
    App* m_app { nullptr };
    WebKitWebContext* m_context;
    std::map<std::string, std::unique_ptr<Window>> m_windows;
    bool m_quit_requested { false };
};

}
