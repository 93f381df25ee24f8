/*
 * Implements the GTK and WebKitGTK backend. It keeps one private web context with its own data
 * folders and the app scheme. For each label it keeps a Window record holding the GTK window, box,
 * optional menu bar, web view, accelerator group and command channel. WebKit signals (scheme
 * requests, user messages, navigation policy, load commits, close and delete events) are routed to
 * App with the window label as the shared key, and each handler finds the backend through the
 * window's "vellora-backend" object data. Menus are rebuilt whole per window, and only submenu
 * sensitivity is changed in place. A window ends through GTK's destroy signal, whose handler frees
 * the record on idle.
 */
#include "framework/gtk/backend.h"

#include "framework/gtk/command_channel.h"
#include "framework/gtk/gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora::framework::gtk {

struct GtkBackend::Window {
    std::string label;
    WindowOptions options;
    GtkWidget* window { nullptr };  // owns the widgets below
    GtkWidget* box { nullptr };
    GtkWidget* menu_bar { nullptr };
    WebKitWebView* view { nullptr };
    // A reference owned by the record: build_menu replaces it and window_destroyed drops it.
    GtkAccelGroup* accelerators { nullptr };
    // The parent items of submenus, by submenu id: their sensitivity is the submenu's enabled flag.
    std::multimap<std::uint64_t, GtkWidget*> submenu_items;
    // The host end of the page's command channel. Its calls go to dispatch_call under this
    // window's label.
    std::unique_ptr<CommandChannel> channel;
};

namespace {

// WebKit getters may return null; this turns null into a C string that std::string can take.
char const* or_empty(char const* text, char const* fallback = "") {
    return text ? text : fallback;
}

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Every request header is copied in WebKit's order, duplicates included.
Headers request_headers(WebKitURISchemeRequest* request) {
    Headers headers;
    if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(
            soup, [](char const* name, char const* value, gpointer data) { static_cast<Headers*>(data)->emplace_back(name, value); }, &headers);
    return headers;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
    // The body is moved to the heap and handed to GBytes with a free function, so the response
    // streams it without a copy and deletes it when the last reference goes.
    auto* owned = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    auto const size = static_cast<gint64>(g_bytes_get_size(bytes));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The memory stream keeps its own reference to the bytes, so the local one is dropped.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), size));
    // A null reason phrase lets WebKit choose the standard one for the status.
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!response.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
        // The page reads the type from the headers (`response.headers.get("content-type")`), which
        // WebKitGTK fills from these only.
        if (!soup_message_headers_get_one(headers, "Content-Type"))
            soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// A request kept until its answer comes, with a weak reference to its web view: the window may close
// first, and a request whose view is gone is dropped unanswered.
struct PendingRequest {
    GObjectPtr<WebKitURISchemeRequest> request;
    GWeakRef view;

    explicit PendingRequest(WebKitURISchemeRequest* pending)
        : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pending))) {
        g_weak_ref_init(&view, webkit_uri_scheme_request_get_web_view(pending));
    }
    PendingRequest(PendingRequest const&) = delete;
    PendingRequest& operator=(PendingRequest const&) = delete;
    ~PendingRequest() { g_weak_ref_clear(&view); }

    void finish(SchemeResponse response) {
        // g_weak_ref_get gives a strong reference or null. Holding it keeps the view alive while
        // the request is finished.
        GObjectPtr<GObject> alive(static_cast<GObject*>(g_weak_ref_get(&view)));
        if (alive)
            gtk::finish(request.get(), std::move(response));
    }
};

// Primary maps to Control on this platform and alt to Mod1.
GdkModifierType modifiers_of(Accelerator const& accelerator) {
    int mask = 0;
    if (accelerator.primary)
        mask |= GDK_CONTROL_MASK;
    if (accelerator.shift)
        mask |= GDK_SHIFT_MASK;
    if (accelerator.alt)
        mask |= GDK_MOD1_MASK;
    if (accelerator.super)
        mask |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mask);
}

// What an activated item does, owned by its signal connection.
struct MenuAction {
    GtkBackend* backend;
    App* app;
    std::string label;
    std::string id;
    std::optional<PredefinedKind> kind;
};

// Requires action.kind to be set. Editing commands go to the page; window commands act on the GTK
// window. Services, Hide, HideOthers and ShowAll do nothing here.
void run_predefined(MenuAction const& action, WebKitWebView* view, GtkWindow* window) {
    char const* editing = nullptr;
    switch (*action.kind) {
    case PredefinedKind::Undo:
        editing = WEBKIT_EDITING_COMMAND_UNDO;
        break;
    case PredefinedKind::Redo:
        editing = WEBKIT_EDITING_COMMAND_REDO;
        break;
    case PredefinedKind::Cut:
        editing = WEBKIT_EDITING_COMMAND_CUT;
        break;
    case PredefinedKind::Copy:
        editing = WEBKIT_EDITING_COMMAND_COPY;
        break;
    case PredefinedKind::Paste:
        editing = WEBKIT_EDITING_COMMAND_PASTE;
        break;
    case PredefinedKind::SelectAll:
        editing = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
    case PredefinedKind::Quit:
        action.app->request_quit(action.label);
        return;
    case PredefinedKind::Minimize:
        gtk_window_iconify(window);
        return;
    case PredefinedKind::Maximize:
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return;
    case PredefinedKind::Services:
    case PredefinedKind::Hide:
    case PredefinedKind::HideOthers:
    case PredefinedKind::ShowAll:
        return;
    }
    webkit_web_view_execute_editing_command(view, editing);
}

}

// A folder for the web views' data, private to the user: made 0700, and an existing one narrowed to it.
static bool make_private_folder(std::string const& path) {
    // The 0700 mode applies only to folders created now; an existing folder keeps its mode until
    // the check below.
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        std::fprintf(stderr, "Failed to create %s: %s\n", path.c_str(), g_strerror(errno));
        return false;
    }
    struct stat status {};
    // lstat does not follow links, so a symbolic link at the path fails the directory test, as
    // does a folder owned by another user.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        std::fprintf(stderr, "The folder %s is not the user's own folder.\n", path.c_str());
        return false;
    }
    // Any group or other permission bits, as in 0755, are cleared to 0700.
    if ((status.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        std::fprintf(stderr, "Failed to make %s private: %s\n", path.c_str(), g_strerror(errno));
        return false;
    }
    return true;
}

// The program's own web context: its website data in the program's folders, never the user's shared
// default ones; in memory when they cannot be had.
static WebKitWebContext* own_web_context(BackendOptions const& options) {
    WebKitWebsiteDataManager* data = nullptr;
    // Disk storage only when both folders were given and both are private; otherwise the data
    // stays in memory for this run.
    if (!options.website_data_directory.empty() && !options.website_cache_directory.empty()
        && make_private_folder(options.website_data_directory) && make_private_folder(options.website_cache_directory)) {
        data = webkit_website_data_manager_new(
            "base-data-directory", options.website_data_directory.c_str(), "base-cache-directory", options.website_cache_directory.c_str(), nullptr);
    } else {
        if (!options.website_data_directory.empty())
            std::fprintf(stderr, "The pages' data (the sign-in) is kept in memory only.\n");
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so the local one is dropped.
    g_object_unref(data);
    return context;
}

GtkBackend::GtkBackend(BackendOptions options)
    : m_options(std::move(options))
    , m_context(own_web_context(m_options)) {
    // Pages under the app scheme count as secure contexts and may make CORS requests to it.
    webkit_web_context_register_uri_scheme(m_context, std::string(app_scheme).c_str(), on_app_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

    // Before any web process starts: each one loads the page end of the command channel.
    if (auto folder = install_web_extension())
        webkit_web_context_set_web_extensions_directory(m_context, folder->c_str());
    else
        std::fprintf(stderr, "The pages will have no command channel: %s\n", folder.error().c_str());

    if (m_options.automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect_swapped(m_context, "automation-started",
            G_CALLBACK(+[](GtkBackend* self, WebKitAutomationSession* session) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, self->m_options.application_name.c_str());
                // The version numbers come from the configured version string, with 0 for any part
                // that is missing.
                webkit_application_info_set_version(info, self->m_options.version_major, self->m_options.version_minor, self->m_options.version_micro);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                // The driver drives window "main" instead of opening a browser window of its own.
                g_signal_connect_swapped(session, "create-web-view",
                    G_CALLBACK(+[](GtkBackend* self) -> WebKitWebView* { return self->web_view("main"); }), self);
            }),
            this);
    }
}

GtkBackend::~GtkBackend() {
    // Signals are disconnected first so that no automation handler can run on a backend being
    // destroyed.
    g_signal_handlers_disconnect_by_data(m_context, this);
    // The application is going away: windows destroyed now are not reported to it.
    m_app = nullptr;
    // Labels are copied first because destroying a window erases it from m_windows through
    // window_destroyed.
    for (auto const& label : [&] {
             std::vector<std::string> labels;
             for (auto const& [label, _] : m_windows)
                 labels.push_back(label);
             return labels;
         }())
        destroy_window(label);
    // The context is released only after every window, and so every web view, has been destroyed.
    g_object_unref(m_context);
}

void GtkBackend::wake() {
    // Each call adds its own idle source, so several wakes before the loop runs drain the main
    // queue several times.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer app) -> gboolean {
            static_cast<App*>(app)->main_queue().drain();
            return G_SOURCE_REMOVE;
        },
        m_app, nullptr);
}

void GtkBackend::register_scheme(std::string const& scheme) {
    // Custom schemes get the same secure and CORS flags as the app scheme, but are answered by
    // App's scheme handlers instead of from the embedded assets.
    webkit_web_context_register_uri_scheme(m_context, scheme.c_str(), on_custom_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string GtkBackend::label_of(WebKitWebView* view) const {
    // A linear search. An empty label means the view is not one of this backend's windows.
    for (auto const& [label, window] : m_windows)
        if (window->view == view)
            return label;
    return {};
}

void GtkBackend::on_app_request(WebKitURISchemeRequest* request, void* data) {
    auto& self = *static_cast<GtkBackend*>(data);
    finish(request, self.m_app->serve_asset(or_empty(webkit_uri_scheme_request_get_path(request))));
}

void GtkBackend::dispatch_call(std::string const& label, channel::CallRecord call, Responder responder) {
    WebKitWebView* view = web_view(label);
    char const* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // read_body is a copyable function, so the body sits in a shared string that the function
    // moves out of; only the first read gets the body.
    auto body = std::make_shared<std::string>(std::move(call.body));
    m_app->handle_invoke(
        App::IncomingCall {
            .command = std::move(call.command),
            .caller = Caller { .window_label = label, .origin = call_origin(view_uri ? view_uri : "") },
            .headers = call_headers(call.kind, std::move(call.headers)),
            .read_body = [body] { return Result<std::string>(std::move(*body)); },
        },
        std::move(responder));
}

void GtkBackend::open_channel(Window& window, WebKitUserMessage* message) {
    GUnixFDList* fds = nullptr;
    if (auto end = window.channel->open()) {
        // The fd list takes ownership of the released descriptor.
        int fd = end->release();
        fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    } else {
        std::fprintf(stderr, "%s\n", end.error().c_str());
    }
    // A reply is sent even when the channel could not be opened, then without a descriptor, so the
    // extension is not left waiting.
    webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list("vellora-channel", nullptr, fds));
    if (fds)
        g_object_unref(fds);
}

void GtkBackend::on_custom_request(WebKitURISchemeRequest* request, void* data) {
    auto& self = *static_cast<GtkBackend*>(data);
    // Empty when the request came from a view that is not one of this backend's windows.
    auto const label = self.label_of(webkit_uri_scheme_request_get_web_view(request));
    SchemeRequest scheme_request {
        .method = or_empty(webkit_uri_scheme_request_get_http_method(request), "GET"),
        .uri = or_empty(webkit_uri_scheme_request_get_uri(request)),
        .path = or_empty(webkit_uri_scheme_request_get_path(request)),
        .headers = request_headers(request),
    };
    // Shared so that each copy of the responder keeps the same request alive until one of them
    // answers.
    auto pending = std::make_shared<PendingRequest>(request);
    SchemeResponder responder(self.m_app->main_queue(), [pending](SchemeResponse response) { pending->finish(std::move(response)); });
    self.m_app->handle_scheme_request(webkit_uri_scheme_request_get_scheme(request), label, std::move(scheme_request), std::move(responder));
}

Result<void> GtkBackend::create_window(WindowOptions const& options) {
    auto window = std::make_unique<Window>();
    window->label = options.label;
    window->options = options;
    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, options.title.c_str());
    gtk_window_set_default_size(gtk_window, options.width, options.height);
    gtk_window_set_resizable(gtk_window, options.resizable);
    gtk_window_set_decorated(gtk_window, options.decorations);
    if (options.center)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (options.max_width || options.max_height) {
        GdkGeometry geometry {};
        // Only one side may be limited; the other gets the largest int, which is no limit.
        geometry.max_width = options.max_width.value_or(G_MAXINT);
        geometry.max_height = options.max_height.value_or(G_MAXINT);
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
    }
    if (options.maximized)
        gtk_window_maximize(gtk_window);

    window->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window->window), window->box);

    // The host part of the page's framework client (frontend/framework/bridge.ts): the command channel,
    // which window the page is in and which plugins serve it. Only the application's own top-level pages
    // get it.
    auto const host = Json {
        { "label", options.label },
        { "plugins", m_app ? m_app->plugin_names() : std::vector<std::string> {} },
        { "settings", m_app ? m_app->config().page_settings : Json::object() },
    };
    // The script carries the host data (label, plugin names, page settings), with empty lists when
    // no App is attached.
    std::string const page_script = channel_page_script(host);
    std::string const allowed = std::string(app_origin) + "/*";
    char const* allow_list[] = { allowed.c_str(), nullptr };
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Only top frames of pages under the app origin get the script, and it runs before any page
    // script.
    WebKitUserScript* user_script = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    auto* raw = window.get();
    window->channel = std::make_unique<CommandChannel>(m_app->main_queue(), [this, label = options.label](channel::CallRecord call, Responder responder) {
        dispatch_call(label, std::move(call), std::move(responder));
    }, m_options.channel_limits);

    // Only window "main" is marked as driven by automation, and only when automation is enabled.
    bool const automated = m_options.automation && options.label == "main";
    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", m_context,
        "user-content-manager", content,
        "is-controlled-by-automation", automated ? TRUE : FALSE,
        nullptr));
    // The web view keeps its own reference to the content manager.
    g_object_unref(content);
    // -1 leaves a side without a minimum size.
    gtk_widget_set_size_request(GTK_WIDGET(window->view), options.min_width.value_or(-1), options.min_height.value_or(-1));
    gtk_box_pack_end(GTK_BOX(window->box), GTK_WIDGET(window->view), TRUE, TRUE, 0);

    // The web process's extension asks for the page's end of the command channel.
    g_signal_connect_swapped(window->view, "user-message-received",
        G_CALLBACK(+[](Window* window, WebKitUserMessage* message) -> gboolean {
            // Messages with other names return FALSE so that other handlers may take them.
            if (g_strcmp0(webkit_user_message_get_name(message), "vellora-channel") != 0)
                return FALSE;
            // The raw Window pointer stays valid in every handler here because window_destroyed
            // frees it only on a later idle.
            auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window->window), "vellora-backend"));
            self->open_channel(*window, message);
            return TRUE;
        }),
        raw);
    g_signal_connect_swapped(window->view, "decide-policy",
        G_CALLBACK(+[](Window* window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
            // Responses get WebKit's default handling; only navigations are put to App.
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return FALSE;
            auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
            auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window->window), "vellora-backend"));
            // The remaining type, a navigation action, counts as a main-frame navigation.
            auto const kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow : NavigationKind::MainFrame;
            auto const verdict = self->m_app->decide_navigation_of(window->label, kind, uri ? uri : "", webkit_navigation_action_is_user_gesture(navigation));
            if (verdict == NavigationDecision::Allow)
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            // TRUE tells WebKit the decision has been made here.
            return TRUE;
        }),
        raw);
    g_signal_connect_swapped(window->view, "load-changed",
        G_CALLBACK(+[](Window* window, WebKitLoadEvent event) {
            // Only a committed load means a new document, whose old page listeners App must drop.
            if (event != WEBKIT_LOAD_COMMITTED)
                return;
            auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window->window), "vellora-backend"));
            self->m_app->page_changed(window->label);
        }),
        raw);
    // The web view asks to be closed (the automation session ends, or its page closed itself): its window
    // closes the same way as by its close button.
    g_signal_connect_swapped(window->view, "close",
        G_CALLBACK(+[](Window* window) {
            auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window->window), "vellora-backend"));
            self->m_app->close_window(window->label);
        }),
        raw);
    // Set before the first load starts, so every handler above finds the backend.
    g_object_set_data(G_OBJECT(window->window), "vellora-backend", this);
    // The close button, `gtk_window_close` and the window manager's close all come here first.
    g_signal_connect_swapped(window->window, "delete-event",
        G_CALLBACK(+[](Window* window) -> gboolean {
            auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window->window), "vellora-backend"));
            // Returning TRUE stops the close, so App may veto it. Without an attached App the
            // window closes.
            return self->m_app && !self->m_app->close_requested(window->label);
        }),
        raw);
    g_signal_connect_swapped(window->window, "destroy",
        G_CALLBACK(+[](Window* window) {
            auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(window->window), "vellora-backend"));
            self->window_destroyed(window->label);
        }),
        raw);

    std::string const url = page_url(options);
    webkit_web_view_load_uri(window->view, url.c_str());
    // Only the box is shown here; the window appears only when visible is set, later through
    // show_window otherwise.
    gtk_widget_show_all(window->box);
    if (options.visible)
        gtk_widget_show(window->window);
    m_windows.emplace(options.label, std::move(window));
    return {};
}

void GtkBackend::window_destroyed(std::string const& label) {
    auto const found = m_windows.find(label);
    if (found == m_windows.end())
        return;
    // The record goes after this handler: the signal still runs with it.
    auto record = std::move(found->second);
    m_windows.erase(found);
    // The group is released here, while the record is still reachable; the record itself waits for
    // the idle callback.
    if (record->accelerators)
        g_object_unref(record->accelerators);
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
            delete static_cast<Window*>(data);
            return G_SOURCE_REMOVE;
        },
        record.release(), nullptr);
    // m_app is null while the backend is being destroyed, so those windows are not reported.
    if (m_app)
        m_app->window_destroyed(label);
}

WebKitWebView* GtkBackend::web_view(std::string const& label) const {
    auto const found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second->view;
}

GtkWidget* GtkBackend::gtk_window(std::string const& label) const {
    auto const found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second->window;
}

void GtkBackend::show_window(std::string const& label) {
    if (auto* window = gtk_window(label))
        gtk_widget_show(window);
}

void GtkBackend::focus_window(std::string const& label) {
    if (auto* window = gtk_window(label))
        gtk_window_present(GTK_WINDOW(window));
}

void GtkBackend::unminimize_window(std::string const& label) {
    if (auto* window = gtk_window(label))
        gtk_window_deiconify(GTK_WINDOW(window));
}

void GtkBackend::close_window(std::string const& label) {
    auto* window = gtk_window(label);
    if (!window)
        return;
    // A window that was never shown has no platform window to receive the close request.
    if (gtk_widget_get_realized(window))
        gtk_window_close(GTK_WINDOW(window));
    else
        gtk_widget_destroy(window);
}

void GtkBackend::destroy_window(std::string const& label) {
    // Destroying skips delete-event, so App cannot veto it.
    if (auto* window = gtk_window(label))
        gtk_widget_destroy(window);
}

void GtkBackend::evaluate_script(std::string const& label, std::string const& script) {
    if (auto* view = web_view(label))
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkBackend::open_external(std::string const& url) {
    GError* raw_error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) {
        // The error is freed by GErrorPtr when this block ends.
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "Failed to open %s: %s\n", url.c_str(), error ? error->message : "unknown error");
    }
}

// Declared ahead because submenu_item and append_entries call each other for nested submenus.
static void append_entries(GtkBackend* backend, App* app, GtkBackend::Window& window, GtkWidget* shell, Submenu const& submenu);

// Binds an item's accelerator. GTK 3 does not match Shift with a key whose symbol changes under Shift
// ("CmdOrCtrl+Shift+]" arrives as Ctrl with "braceright", Shift consumed), so such an accelerator is
// also connected, as that symbol without Shift, to the window's group (not to the item, which keeps the
// table's form as its one accelerator); it activates the item only where the item's own would.
static gboolean activate_like_its_accelerator(GtkWidget* item) {
    // As the item's own accelerator does: not while it, or a submenu holding it, is disabled.
    if (!gtk_widget_can_activate_accel(item, g_signal_lookup("activate", GTK_TYPE_MENU_ITEM)))
        return FALSE;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return TRUE;
}

static void bind_accelerator(GtkWidget* item, GtkAccelGroup* group, Accelerator const& accelerator) {
    guint const key = gdk_keyval_from_name(accelerator.key.c_str());
    auto const modifiers = modifiers_of(accelerator);
    // The table's form is always bound, and shown on the item.
    gtk_widget_add_accelerator(item, "activate", group, key, modifiers, GTK_ACCEL_VISIBLE);
    if (!accelerator.shift)
        return;
    // The extra binding is found through the first keymap entry of the key, pressed with Shift.
    // "bracketright" becomes "braceright", a different letter case aside, so Ctrl+braceright is
    // also bound. "a" becomes "A", which lowers to "a", so nothing is added.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keyval(keymap, key, &entries, &count))
        return;
    guint shifted = 0;
    if (count > 0 && gdk_keymap_translate_keyboard_state(keymap, entries[0].keycode, GDK_SHIFT_MASK, entries[0].group, &shifted, nullptr, nullptr, nullptr)
        && gdk_keyval_to_lower(shifted) != gdk_keyval_to_lower(key)) {
        GClosure* closure = g_cclosure_new_swap(G_CALLBACK(activate_like_its_accelerator), item, nullptr);
        // Watching invalidates the closure when the item is destroyed, so the group never
        // activates a freed item.
        g_object_watch_closure(G_OBJECT(item), closure);  // invalid once the item is gone
        gtk_accel_group_connect(group, shifted, static_cast<GdkModifierType>(modifiers & ~GDK_SHIFT_MASK), GtkAccelFlags(0), closure);
    }
    // The keymap entries are freed on every path past the lookup.
    g_free(entries);
}

static GtkWidget* submenu_item(GtkBackend* backend, App* app, GtkBackend::Window& window, Submenu const& submenu) {
    GtkWidget* item = gtk_menu_item_new_with_label(submenu.title().c_str());
    GtkWidget* menu = gtk_menu_new();
    // Every submenu shares the window's one accelerator group.
    gtk_menu_set_accel_group(GTK_MENU(menu), window.accelerators);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_widget_set_sensitive(item, submenu.enabled());
    // Recorded so that update_submenu can change this item's sensitivity without rebuilding the
    // menu.
    window.submenu_items.emplace(submenu.id(), item);
    append_entries(backend, app, window, menu, submenu);
    return item;
}

static void connect_action(GtkWidget* item, MenuAction* action) {
    // The MenuAction is deleted by the destroy notify when the connection ends with its item.
    g_signal_connect_data(item, "activate",
        G_CALLBACK(+[](MenuAction* action) {
            if (!action->kind)
                return action->app->menu_activated(action->id);
            // View and window are looked up by label at activation time, so the action holds no
            // widget pointers.
            run_predefined(*action, action->backend->web_view(action->label), GTK_WINDOW(action->backend->gtk_window(action->label)));
        }),
        action, [](gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); }, G_CONNECT_SWAPPED);
}

static void append_entries(GtkBackend* backend, App* app, GtkBackend::Window& window, GtkWidget* shell, Submenu const& submenu) {
    // The items this system does not show leave their separators behind: no menu begins or ends with
    // one, nor shows two in a row.
    bool after_separator = true;
    GtkWidget* trailing_separator = nullptr;
    for (auto const& entry : submenu.entries()) {
        GtkWidget* item = nullptr;
        if (auto const* own = std::get_if<MenuItem>(&entry)) {
            item = gtk_menu_item_new_with_label(own->text.c_str());
            gtk_widget_set_sensitive(item, own->enabled);
            if (own->accelerator)
                bind_accelerator(item, window.accelerators, *own->accelerator);
            connect_action(item, new MenuAction { backend, app, window.label, own->id, std::nullopt });
        } else if (auto const* predefined = std::get_if<PredefinedItem>(&entry)) {
            auto const appearance = predefined_appearance(predefined->kind);
            // Hidden predefined items leave after_separator as it was, so the separators around
            // them collapse into one.
            if (!appearance.visible)
                continue;
            item = gtk_menu_item_new_with_label(std::string(appearance.text).c_str());
            if (auto const& accelerator = appearance.accelerator) {
                auto const key = gdk_keyval_from_name(accelerator->key.c_str());
                // Unbound accelerators only label the item, so the key press is never taken from
                // the page.
                if (appearance.accelerator_bound)
                    bind_accelerator(item, window.accelerators, *accelerator);
                else  // shown only: the key press stays with the page
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers_of(*accelerator));
            }
            connect_action(item, new MenuAction { backend, app, window.label, {}, predefined->kind });
        } else if (std::holds_alternative<Separator>(entry)) {
            if (after_separator)
                continue;
            item = gtk_separator_menu_item_new();
        } else {
            item = submenu_item(backend, app, window, *std::get<std::shared_ptr<Submenu>>(entry));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        // Only a separator actually appended can become trailing; any later item clears it.
        after_separator = GTK_IS_SEPARATOR_MENU_ITEM(item);
        trailing_separator = after_separator ? item : nullptr;
    }
    if (trailing_separator)
        gtk_widget_destroy(trailing_separator);
}

void GtkBackend::build_menu(Window& window, MenuBar const& menu) {
    // Destroying the old bar also ends its items' signal connections and so their MenuActions.
    if (window.menu_bar)
        gtk_widget_destroy(window.menu_bar);
    if (window.accelerators) {
        gtk_window_remove_accel_group(GTK_WINDOW(window.window), window.accelerators);
        g_object_unref(window.accelerators);
    }
    // Cleared before the rebuild so that update_submenu never touches items of the destroyed bar.
    window.submenu_items.clear();
    window.accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window.window), window.accelerators);
    window.menu_bar = gtk_menu_bar_new();
    for (auto const& submenu : menu.submenus)
        gtk_menu_shell_append(GTK_MENU_SHELL(window.menu_bar), submenu_item(this, m_app, window, *submenu));
    // The view was packed at the end, so the bar packed at the start sits above it.
    gtk_box_pack_start(GTK_BOX(window.box), window.menu_bar, FALSE, FALSE, 0);
    gtk_widget_show_all(window.menu_bar);
}

void GtkBackend::set_menu(MenuBar const& menu) {
    // Windows created without a menu never get a bar.
    for (auto& [_, window] : m_windows)
        if (window->options.menu)
            build_menu(*window, menu);
}

void GtkBackend::update_submenu(Submenu const& submenu) {
    for (auto& [_, window] : m_windows) {
        // One submenu id may appear in several places and windows, hence the multimap.
        auto const [first, last] = window->submenu_items.equal_range(submenu.id());
        for (auto item = first; item != last; ++item)
            gtk_widget_set_sensitive(item->second, submenu.enabled());
    }
}

void GtkBackend::run(std::function<void()> started) {
    // The idle source runs started once the loop runs, and its destroy notify deletes the holder.
    auto* holder = new std::function<void()>(std::move(started));
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        holder, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    m_quit_requested = false;
    // Blocks until gtk_main_quit.
    gtk_main();
}

void GtkBackend::quit() {
    m_quit_requested = true;
    // Outside a running loop only the flag is set.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

}
