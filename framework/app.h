#pragma once

// The application: built once from plugins, managed states, URI schemes, a setup step and the handler of
// the program's own commands, then run on the main loop of a backend (framework/gtk/) until its last
// window closes. Everything here decides; the backend only translates platform events into calls of
// App and App's requests into platform calls.
//
// Threads: App's methods run on the main thread, except where a comment says "any thread".

#include "configuration/authority.h"
#include "framework/app_handle.h"
#include "framework/assets.h"
#include "framework/events.h"
#include "framework/ipc.h"
#include "framework/main_queue.h"
#include "framework/menu.h"
#include "framework/result.h"
#include "framework/state.h"
#include "framework/uri_scheme.h"
#include "framework/window.h"
#include "framework/worker_pool.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework {

class App;

using ScopeTarget = configuration::ScopeTarget;

// One call of a command, as the dispatcher and the plugins receive it. Move it into a task to answer
// later; its responder answers exactly once (dropped unanswered, it rejects the call).
class Call {
public:
    Call(App& app, std::string command, Caller caller, Headers headers, Body body, Responder responder)
        : m_app(&app)
        , m_command(std::move(command))
        , m_caller(std::move(caller))
        , m_headers(std::move(headers))
        , m_body(std::move(body))
        , m_responder(std::move(responder)) { }

    App& app() const { return *m_app; }
    std::string const& command() const { return m_command; }
    Caller const& caller() const { return m_caller; }
    Headers const& headers() const { return m_headers; }
    Body const& body() const { return m_body; }
    Arguments arguments() const { return Arguments(m_command, m_body); }

    // A managed state, or the framework's message when the type was never managed.
    template<typename T>
    Result<std::shared_ptr<T>> state() const;

    void resolve(Json value) { m_responder.resolve(std::move(value)); }
    void resolve_bytes(std::string bytes) { m_responder.resolve_bytes(std::move(bytes)); }
    // JSON written as text by the caller, which answers for its validity.
    void resolve_json_text(std::string text) { m_responder.resolve_json_text(std::move(text)); }
    void reject(std::string message) { m_responder.reject(std::move(message)); }
    // The value on success, the message on failure.
    void answer(Result<Json> result) {
        if (result)
            resolve(std::move(*result));
        else
            reject(std::move(result).error());
    }
    bool answered() const { return m_responder.answered(); }

private:
    App* m_app;
    std::string m_command;
    Caller m_caller;
    Headers m_headers;
    Body m_body;
    Responder m_responder;
};

// The handler of the program's own commands: answers the call (at once or from a task) and returns true
// when the command is its own; returns false, leaving the call alone, for any other name.
using InvokeHandler = std::function<bool(Call&)>;

enum class Execution {
    // Runs in the dispatcher on the main thread.
    Inline,
    // Runs on the worker pool, arguments and all; the answer is marshalled back.
    Task,
};

// One command of a plugin, called as "plugin:" + plugin name + "|" + command name.
struct PluginCommand {
    std::string name;
    Execution execution { Execution::Inline };
    std::function<void(Call&)> run {};
    // The paths and URLs of the call's arguments that the capability's scopes must admit; none when
    // empty. A failure (an argument that cannot be read) rejects the call.
    std::function<Result<std::vector<ScopeTarget>>(Call const&)> scope_targets {};
};

struct Plugin {
    std::string name;
    std::vector<PluginCommand> commands {};
    // Runs when the application is built, in registration order.
    std::function<Result<void>(App&)> initialize {};
    // Runs once the main loop has ended, in registration order, before the exit run event.
    std::function<void(App&)> on_exit {};
    // Runs on the main thread when the page of a window is replaced (a new document was committed in
    // its web view) or its window is gone: what the plugin keeps for that page ends.
    std::function<void(App&, std::string const& label)> on_page_gone {};
};

// The access checks that every call passes before its body is read: the capability for framework and
// plugin commands, the program's rule for its own commands.
struct Authority {
    std::function<Result<void>(std::string_view key, std::string_view window_label, configuration::OriginKind origin, std::span<ScopeTarget const> targets)> plugin_command;
    std::function<Result<void>(std::string_view command, std::string_view window_label, configuration::OriginKind origin)> app_command;
};

// What the application is built from: the configuration's package information and windows, and the
// embedded front-end.
struct AppConfig {
    std::string product_name {};
    std::string version {};
    std::string identifier {};
    std::vector<WindowOptions> windows {};
    AssetTable const* assets { nullptr };
    // Values every application page reads at start (`window.__VELLORA__.settings`).
    Json page_settings = Json::object();
    // Sent with every application page; none when empty.
    std::string content_security_policy {};
};

enum class RunEvent {
    // The configured windows exist and the setup step has run.
    Ready,
    // The main loop has ended, the windows are gone and the plugins have seen the exit.
    Exit,
};

// The platform side (framework/gtk/). It calls back into App for everything that needs a decision.
class Backend {
public:
    virtual ~Backend() = default;

    // Any thread: makes the main loop run `App::main_queue().drain()` soon.
    virtual void wake() = 0;
    virtual void register_scheme(std::string const& scheme) = 0;
    virtual Result<void> create_window(WindowOptions const& options) = 0;
    virtual void show_window(std::string const& label) = 0;
    virtual void focus_window(std::string const& label) = 0;
    virtual void unminimize_window(std::string const& label) = 0;
    // Asks the window to close, as its close button does.
    virtual void close_window(std::string const& label) = 0;
    virtual void destroy_window(std::string const& label) = 0;
    virtual void evaluate_script(std::string const& label, std::string const& script) = 0;
    virtual void open_external(std::string const& url) = 0;
    virtual void set_menu(MenuBar const& menu) = 0;
    virtual void update_submenu(Submenu const& submenu) = 0;
    // Runs the main loop until `quit`; `started` runs in the loop's first iteration.
    virtual void run(std::function<void()> started) = 0;
    virtual void quit() = 0;
};

// What asked for a window to close: its close button (or `App::close_window`), or the Quit item of its menu.
enum class CloseCause { Window, Quit };

// Decides, on the main thread, whether a close or a quit the user asked for goes ahead: calling `proceed`
// carries it out. A guard with nothing to ask calls it at once, and the close is as quick as without a
// guard; one that asks the user first calls it once they agree, or never when they choose to stay. A
// quit by a signal, `request_exit` and the windows' destruction are not asked about.
using CloseGuard = std::function<void(App&, std::string const& label, CloseCause cause, std::function<void()> proceed)>;

using SetupStep = std::function<Result<void>(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;
using MenuListener = std::function<void(App&, std::string const& id)>;

class AppBuilder {
public:
    AppBuilder();

    // Plugins are initialised in registration order.
    AppBuilder& plugin(Plugin plugin);

    // Manages a state value. A second value of one type is a programming error: the process ends.
    template<typename T>
    AppBuilder& manage(T value) {
        m_states->manage(std::make_shared<T>(std::move(value)));
        return *this;
    }

    // A scheme whose requests the handler answers through a one-shot responder, now or later.
    AppBuilder& register_asynchronous_uri_scheme_protocol(std::string scheme, SchemeHandler handler);
    AppBuilder& setup(SetupStep step);
    AppBuilder& invoke_handler(InvokeHandler handler);
    AppBuilder& authority(Authority authority);
    AppBuilder& worker_threads(unsigned count);

    // Builds the application on the backend: initialises the plugins, registers the schemes. Windows
    // are created when it runs.
    Result<std::unique_ptr<App>> build(AppConfig config, std::unique_ptr<Backend> backend);

private:
    std::vector<Plugin> m_plugins;
    std::unique_ptr<StateRegistry> m_states;
    std::map<std::string, SchemeHandler> m_schemes;
    SetupStep m_setup;
    InvokeHandler m_invoke_handler;
    std::optional<Authority> m_authority;
    unsigned m_worker_threads;
};

class App final : public AppHandle {
public:
    ~App() override;
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    // Runs the main loop: creates the configured windows, runs the setup step, passes Ready, and when the
    // last window has closed (or an exit was requested) runs the plugins' exit hooks, lets the accepted
    // tasks finish, passes Exit, and restarts the program if that was requested. Answers the exit code.
    // A failed window or setup step ends the program with "Failed to setup app: " and code 1.
    int run(RunEventHandler on_run_event = {});

    // AppHandle.
    Result<std::filesystem::path> app_data_dir() const override { return m_paths.app_data_dir(); }
    Result<std::filesystem::path> app_cache_dir() const override { return m_paths.app_cache_dir(); }
    std::string package_version() const override { return m_config.version; }
    AppConfig const& config() const { return m_config; }

    // Any thread.
    template<typename T>
    Result<std::shared_ptr<T>> state() const { return m_states->get<T>(); }
    // Managing after build (the setup step does so) follows the same once-per-type rule.
    template<typename T>
    void manage(T value) { m_states->manage(std::make_shared<T>(std::move(value))); }

    // Windows, by label. Operations on a label without a window do nothing.
    Result<void> create_window(WindowOptions options);
    bool has_window(std::string const& label) const { return m_windows.contains(label); }
    std::vector<std::string> window_labels() const;
    void show_window(std::string const& label);
    void focus_window(std::string const& label);
    void unminimize_window(std::string const& label);
    void close_window(std::string const& label);
    void destroy_window(std::string const& label);
    Backend& backend() { return *m_backend; }
    // The names of the registered plugins ("event", "fs", …), in registration order.
    std::vector<std::string> plugin_names() const;

    // Events. Any thread (delivered through the main thread). A malformed name is dropped.
    void emit(std::string event, Json payload);
    void emit_to(std::string label, std::string event, Json payload);
    std::uint64_t listen(std::string event, NativeListener listener);
    void unlisten(std::uint64_t id);

    // The application menu (replacing the one before) and its one listener for activated own items.
    void set_menu(MenuBar menu);
    void on_menu_event(MenuListener listener) { m_menu_listener = std::move(listener); }

    // The one guard of the closes and quits the user asks for (replacing the one before).
    void on_close_requested(CloseGuard guard) { m_close_guard = std::move(guard); }
    // The Quit item of window `label`'s menu: the guard is asked, then the program exits.
    void request_quit(std::string const& label);

    // Any thread: runs `task` on the main thread.
    void post_to_main(MainQueue::Task task) { m_main_queue.post(std::move(task)); }
    // Any thread: runs the call's body on the worker pool. Once the application is shutting down the
    // call is rejected instead.
    void run_task(Call call, std::move_only_function<void(Call&)> body);
    // Any thread: runs work on the worker pool; false once the application is shutting down.
    bool spawn_blocking(WorkerPool::Task task) { return m_pool.submit(std::move(task)); }

    // Ends the main loop (the windows are destroyed first) and, with `restart`, starts the program again
    // after the exit hooks and the Exit event.
    void request_exit(int code = 0);
    void request_restart();

    // Entry points of the backend.
    MainQueue& main_queue() { return m_main_queue; }
    // A call arrived on the command channel. `read_body` gives the request's body; it is called only once
    // the caller passed the access check (WebKitGTK must not be asked for bodies of refused callers).
    struct IncomingCall {
        std::string command {};
        Caller caller {};
        Headers headers {};
        std::function<Result<std::string>()> read_body {};
    };
    void handle_invoke(IncomingCall call, Responder responder);
    // The request of a page of window `label` to the application's own scheme (a GET of an asset).
    SchemeResponse serve_asset(std::string_view path) const;
    void handle_scheme_request(std::string const& scheme, std::string const& label, SchemeRequest request, SchemeResponder responder);
    void menu_activated(std::string const& id);
    // The window's close button was pressed (or the platform asked it to close): true when it may close
    // now; false when the guard holds it, closing it later itself if the user agrees.
    bool close_requested(std::string const& label);
    // A new document was committed in the window's web view: its page's listeners are gone.
    void page_changed(std::string const& label);
    void window_destroyed(std::string const& label);
    NavigationDecision decide_navigation_of(std::string const& label, NavigationKind kind, std::string_view uri, bool user_initiated);

private:
    friend class AppBuilder;
    App(AppConfig config, std::unique_ptr<Backend> backend, std::unique_ptr<StateRegistry> states, unsigned worker_threads);

    void run_plugin_command(PluginCommand const& command, Call call);
    void deliver(std::string const& event, Json const& payload, std::optional<std::string> const& target);
    void register_event_plugin();

    AppConfig m_config;
    XdgAppHandle m_paths;
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<StateRegistry> m_states;
    MainQueue m_main_queue;
    WorkerPool m_pool;
    std::vector<Plugin> m_plugins;
    std::map<std::string, PluginCommand const*, std::less<>> m_plugin_commands;
    std::map<std::string, SchemeHandler> m_schemes;
    SetupStep m_setup;
    InvokeHandler m_invoke_handler;
    Authority m_authority;
    std::map<std::string, WindowOptions> m_windows;
    EventRegistry m_events;
    MenuBar m_menu;
    MenuListener m_menu_listener;
    CloseGuard m_close_guard;
    bool m_running { false };
    bool m_exiting { false };
    bool m_restart { false };
    int m_exit_code { 0 };
};

template<typename T>
Result<std::shared_ptr<T>> Call::state() const {
    return m_app->state<T>();
}

// The key of a plugin command: "plugin:" + plugin + "|" + command.
std::string plugin_command_key(std::string_view plugin, std::string_view command);

// The origin of a call, from the address of the document that the calling web view shows: the command
// channel exists only in the top frame of the application's pages, so that document is the caller.
Origin call_origin(std::string_view view_uri);

// Whether a call's content type is one the command channel accepts: JSON, or raw bytes.
bool is_command_content_type(std::string_view content_type);

}
