/*
 * Runs the application. AppBuilder gathers plugins, URI scheme handlers, the setup step, the
 * invoke handler and the access authority, and build moves them into an App. build then adds the
 * built-in "event" plugin and indexes every plugin command under "plugin:NAME|COMMAND". App::run
 * hands control to the Backend's loop, creates the configured windows and runs setup inside it,
 * then tears down plugins, the worker pool and the main-thread queue once the loop returns. Page
 * calls enter through handle_invoke, are checked against the authority, have their body decoded,
 * and go either to a plugin command (inline or on the worker pool) or to the invoke handler.
 * m_windows tracks open windows; window_destroyed updates it and ends the app when the last one
 * goes while the app is running.
 */
#include "framework/app.h"

#include "framework/launch.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace vellora::framework {

static constexpr std::string_view plugin_prefix = "plugin:";

// Example: plugin "event" and command "listen" give "plugin:event|listen", the key that
// handle_invoke looks up.
std::string plugin_command_key(std::string_view plugin, std::string_view command) {
    return std::string(plugin_prefix) + std::string(plugin) + "|" + std::string(command);
}

Origin call_origin(std::string_view view_uri) {
    return is_app_url(view_uri) ? Origin::App : Origin::Other;
}

bool is_command_content_type(std::string_view content_type) {
    // Parameters after ";" are ignored, so "application/json; charset=utf-8" passes. The
    // comparison is case-sensitive and does not trim spaces.
    auto const essence = content_type.substr(0, content_type.find(';'));
    return essence == "application/json" || essence == "application/octet-stream";
}

static configuration::OriginKind origin_kind(Origin origin) {
    return origin == Origin::App ? configuration::OriginKind::App : configuration::OriginKind::Other;
}

AppBuilder::AppBuilder()
    : m_states(std::make_unique<StateRegistry>())
    , m_worker_threads(std::clamp(std::thread::hardware_concurrency(), 4u, 16u)) { }

AppBuilder& AppBuilder::plugin(Plugin plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::register_asynchronous_uri_scheme_protocol(std::string scheme, SchemeHandler handler) {
    // Registering the same scheme again replaces the earlier handler.
    m_schemes.insert_or_assign(std::move(scheme), std::move(handler));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
    m_setup = std::move(step);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
    m_invoke_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::authority(Authority authority) {
    m_authority = std::move(authority);
    return *this;
}

AppBuilder& AppBuilder::worker_threads(unsigned count) {
    m_worker_threads = count;
    return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppConfig config, std::unique_ptr<Backend> backend) {
    // The authority and both of its checks are required, since handle_invoke calls them on every
    // page call.
    if (!m_authority || !m_authority->plugin_command || !m_authority->app_command)
        return failure("The application has no access authority.");
    if (!config.assets)
        return failure("The application has no embedded assets.");
    std::unique_ptr<App> app(new App(std::move(config), std::move(backend), std::move(m_states), m_worker_threads));
    app->m_authority = std::move(*m_authority);
    app->m_setup = std::move(m_setup);
    app->m_invoke_handler = std::move(m_invoke_handler);
    app->m_schemes = std::move(m_schemes);
    for (auto& plugin : m_plugins)
        app->m_plugins.push_back(std::move(plugin));
    // The event plugin is added before the command index is built, so its commands are indexed as
    // well. The index stores addresses into m_plugins, so m_plugins must not grow after that.
    app->register_event_plugin();
    for (auto const& plugin : app->m_plugins)
        for (auto const& command : plugin.commands)
            app->m_plugin_commands.emplace(plugin_command_key(plugin.name, command.name), &command);
    // Schemes are registered with the backend before any plugin initialises. A failed
    // initialisation returns its error, and the App built so far is discarded.
    for (auto const& [scheme, _] : app->m_schemes)
        app->m_backend->register_scheme(scheme);
    for (auto const& plugin : app->m_plugins)
        if (plugin.initialize)
            VELLORA_TRY(plugin.initialize(*app));
    return app;
}

App::App(AppConfig config, std::unique_ptr<Backend> backend, std::unique_ptr<StateRegistry> states, unsigned worker_threads)
    : m_config(std::move(config))
    , m_paths(m_config.identifier, m_config.version)
    , m_backend(std::move(backend))
    , m_states(std::move(states))
    , m_main_queue([backend = m_backend.get()] { backend->wake(); })
    , m_pool(worker_threads) { }

App::~App() {
    // The pool stops before the queue is discarded, so anything a finishing task posts is dropped
    // rather than run.
    m_pool.shut_down();
    m_main_queue.discard();
}

// Restarts the program with the executable and arguments it was started with (after an update, the new
// file under that name); answers only when that failed.
static void restart_program() {
    // execv replaces the process on success, so this function returns only after a failure, which
    // it prints.
    auto const& launch = launch_at_start();
    if (!launch) {
        std::fprintf(stderr, "Failed to restart the application: %s\n", launch.error().c_str());
        return;
    }
    std::vector<char*> argv;
    for (auto const& argument : launch->argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(launch->executable.c_str(), argv.data());
    std::perror("Failed to restart the application");
}

int App::run(RunEventHandler on_run_event) {
    m_running = true;
    // The loop returns once `quit` has been called on the backend; everything after it is
    // teardown.
    m_backend->run([this, &on_run_event] {
        // The windows and the setup step run in one callback of the loop, so no call of a page is served
        // before the setup step has managed its states.
        for (auto const& window : std::vector(m_config.windows)) {
            if (auto created = create_window(window); !created) {
                std::fprintf(stderr, "Failed to setup app: %s\n", created.error().c_str());
                // A window that fails to open ends the app with code 1 and skips setup and the
                // Ready event.
                request_exit(1);
                return;
            }
        }
        if (m_setup) {
            if (auto done = m_setup(*this); !done) {
                std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", done.error().c_str());
                request_exit(1);
                return;
            }
        }
        if (on_run_event)
            on_run_event(*this, RunEvent::Ready);
        // With no window open after setup, the app exits at once, because window_destroyed would
        // never fire to end it.
        if (m_windows.empty() && !m_exiting)
            request_exit(m_exit_code);
    });
    // Cleared first, so windows destroyed during teardown do not request another exit.
    m_running = false;
    for (auto& plugin : m_plugins)
        if (plugin.on_exit)
            plugin.on_exit(*this);
    // Accepted tasks finish (their file work must not be cut short); their answers have no page to go to.
    m_pool.shut_down();
    m_main_queue.discard();
    if (on_run_event)
        on_run_event(*this, RunEvent::Exit);
    // A restart happens only when the app ends with code 0; an earlier failure code blocks it.
    if (m_restart && m_exit_code == 0)
        restart_program();
    return m_exit_code;
}

void App::request_exit(int code) {
    // The first non-zero code is kept: request_exit(1) followed by request_exit(0) ends with 1.
    if (m_exit_code == 0)
        m_exit_code = code;
    // m_exiting stops reentry, for example from window_destroyed as each window goes.
    if (m_exiting)
        return;
    m_exiting = true;
    // Runs over a copy of the labels, because window_destroyed erases entries from m_windows.
    for (auto const& label : window_labels())
        destroy_window(label);
    m_backend->quit();
}

void App::request_quit(std::string const& label) {
    // With no close guard, or during an exit, quitting proceeds at once with code 0.
    if (!m_close_guard || m_exiting)
        return request_exit(0);
    m_close_guard(*this, label, CloseCause::Quit, [this] { request_exit(0); });
}

bool App::close_requested(std::string const& label) {
    if (!m_close_guard || m_exiting || !has_window(label))
        return true;
    // A guard that agrees at once lets the platform close the window as usual; one that agrees later
    // destroys it, since the platform's request has been turned down by then.
    auto const asking = std::make_shared<bool>(true);
    bool now = false;
    m_close_guard(*this, label, CloseCause::Window, [this, label, asking, &now] {
        if (*asking)
            now = true;
        else
            destroy_window(label);
    });
    *asking = false;
    return now;
}

void App::request_restart() {
    m_restart = true;
    request_exit(0);
}

Result<void> App::create_window(WindowOptions options) {
    // A duplicate label is checked before an empty one.
    if (m_windows.contains(options.label))
        return failure("a window with label `" + options.label + "` already exists");
    if (options.label.empty())
        return failure("a window needs a label");
    // The backend creates the window first, so a failure there leaves no entry in m_windows.
    VELLORA_TRY(m_backend->create_window(options));
    auto const label = options.label;
    m_windows.emplace(label, std::move(options));
    // The menu is applied only for a window that wants one and only once a menu with submenus has
    // been set.
    if (m_windows.at(label).menu && !m_menu.submenus.empty())
        m_backend->set_menu(m_menu);
    return {};
}

std::vector<std::string> App::plugin_names() const {
    std::vector<std::string> names;
    for (auto const& plugin : m_plugins)
        names.push_back(plugin.name);
    return names;
}

std::vector<std::string> App::window_labels() const {
    std::vector<std::string> labels;
    for (auto const& [label, _] : m_windows)
        labels.push_back(label);
    return labels;
}

void App::show_window(std::string const& label) {
    // Unknown labels are ignored by this and the window calls below.
    if (has_window(label))
        m_backend->show_window(label);
}

void App::focus_window(std::string const& label) {
    if (has_window(label))
        m_backend->focus_window(label);
}

void App::unminimize_window(std::string const& label) {
    if (has_window(label))
        m_backend->unminimize_window(label);
}

void App::close_window(std::string const& label) {
    if (has_window(label))
        m_backend->close_window(label);
}

void App::destroy_window(std::string const& label) {
    if (has_window(label))
        m_backend->destroy_window(label);
}

void App::page_changed(std::string const& label) {
    // A reloaded or closed page loses its event listeners, and each plugin can drop its own
    // per-page state.
    m_events.forget_page(label);
    for (auto const& plugin : m_plugins)
        if (plugin.on_page_gone)
            plugin.on_page_gone(*this, label);
}

void App::window_destroyed(std::string const& label) {
    m_windows.erase(label);
    page_changed(label);
    // The app ends when its last window goes while the loop runs, keeping any exit code already
    // set.
    if (m_windows.empty() && m_running)
        request_exit(m_exit_code);
}

NavigationDecision App::decide_navigation_of(std::string const&, NavigationKind kind, std::string_view uri, bool user_initiated) {
    // The window label is unused; only an OpenExternally decision needs work here, which is
    // handing the URI to the system.
    auto const decision = decide_navigation(kind, uri, user_initiated);
    if (decision == NavigationDecision::OpenExternally)
        m_backend->open_external(std::string(uri));
    return decision;
}

void App::emit(std::string event, Json payload) {
    // Invalid event names are dropped without any report.
    if (!is_valid_event_name(event))
        return;
    if (!m_main_queue.on_main_thread()) {
        // Off the main thread the call posts itself to the main thread and returns, since
        // m_windows and m_events are used only there.
        post_to_main([this, event = std::move(event), payload = std::move(payload)]() mutable { emit(std::move(event), std::move(payload)); });
        return;
    }
    deliver(event, payload, std::nullopt);
}

void App::emit_to(std::string label, std::string event, Json payload) {
    if (!is_valid_event_name(event))
        return;
    if (!m_main_queue.on_main_thread()) {
        post_to_main([this, label = std::move(label), event = std::move(event), payload = std::move(payload)]() mutable {
            emit_to(std::move(label), std::move(event), std::move(payload));
        });
        return;
    }
    deliver(event, payload, label);
}

void App::deliver(std::string const& event, Json const& payload, std::optional<std::string> const& target) {
    std::optional<std::string> script;
    for (auto const& [label, _] : m_windows) {
        if ((target && label != *target) || !m_events.page_listens(label, event))
            continue;
        // The script is built only when some page listens, and then once for all pages.
        if (!script)
            script = event_delivery_script(event, payload);
        m_backend->evaluate_script(label, *script);
    }
    // A targeted event reaches the native listeners too: they listen application-wide.
    for (auto const& listener : m_events.native_listeners(event))
        listener(payload);
}

std::uint64_t App::listen(std::string event, NativeListener listener) {
    return m_events.listen_native(std::move(event), std::move(listener));
}

void App::unlisten(std::uint64_t id) {
    m_events.unlisten_native(id);
}

static void observe_submenus(Submenu& submenu, Backend& backend) {
    // Each submenu at every depth reports changes of its enabled state to the backend, which then
    // updates that submenu.
    submenu.on_enabled_changed([&backend](Submenu const& changed) { backend.update_submenu(changed); });
    for (auto const& entry : submenu.entries())
        if (auto const* child = std::get_if<std::shared_ptr<Submenu>>(&entry))
            observe_submenus(**child, backend);
}

void App::set_menu(MenuBar menu) {
    m_menu = std::move(menu);
    for (auto const& submenu : m_menu.submenus)
        observe_submenus(*submenu, *m_backend);
    m_backend->set_menu(m_menu);
}

void App::menu_activated(std::string const& id) {
    if (m_menu_listener)
        m_menu_listener(*this, id);
}

void App::run_task(Call call, std::move_only_function<void(Call&)> body) {
    // The call and body live in one shared block, so the call is still reachable here to be
    // rejected when the pool refuses the task during shutdown.
    auto shared = std::make_shared<std::pair<Call, std::move_only_function<void(Call&)>>>(std::move(call), std::move(body));
    bool const accepted = m_pool.submit([shared] { shared->second(shared->first); });
    if (!accepted)
        shared->first.reject("The application is shutting down.");
}

SchemeResponse App::serve_asset(std::string_view path) const {
    // The path is percent-decoded before lookup. A missing asset gives 404 with an empty body, and
    // a failed read gives 500 with the error text.
    auto const asset = m_config.assets->find(percent_decode(path));
    if (!asset)
        return { .status = 404, .content_type = "text/plain" };
    auto bytes = m_config.assets->read(*asset);
    if (!bytes)
        return { .status = 500, .content_type = "text/plain", .body = bytes.error() };
    SchemeResponse response { .status = 200, .content_type = std::string(asset->mime), .body = std::move(*bytes) };
    // The policy header goes only on HTML responses and only when a policy is configured.
    if (!m_config.content_security_policy.empty() && asset->mime.starts_with("text/html"))
        response.headers.emplace_back("Content-Security-Policy", m_config.content_security_policy);
    return response;
}

void App::handle_scheme_request(std::string const& scheme, std::string const& label, SchemeRequest request, SchemeResponder responder) {
    auto const handler = m_schemes.find(scheme);
    // A scheme with no handler answers 404.
    if (handler == m_schemes.end())
        return responder.respond({ .status = 404 });
    handler->second(SchemeContext { *this, label }, std::move(request), std::move(responder));
}

void App::handle_invoke(IncomingCall incoming, Responder responder) {
    auto const& command = incoming.command;
    auto const& caller = incoming.caller;
    bool const is_plugin = command.starts_with(plugin_prefix);

    // The caller is checked before its body is read: a refused page never gets that far.
    auto const allowed = is_plugin
        ? m_authority.plugin_command(command, caller.window_label, origin_kind(caller.origin), {})
        : m_authority.app_command(command, caller.window_label, origin_kind(caller.origin));
    if (!allowed)
        return responder.reject(allowed.error());

    auto const content_type = std::string(find_header(incoming.headers, "content-type").value_or(""));
    if (!is_command_content_type(content_type))
        return responder.reject("Command " + command + " must be sent as JSON or as raw bytes.");
    auto bytes = incoming.read_body();
    if (!bytes)
        return responder.reject(bytes.error());
    Body body;
    // Raw bytes are passed through untouched. An empty JSON body becomes an empty object, so
    // commands without arguments can still read named arguments.
    if (content_type.starts_with("application/octet-stream")) {
        body = RawBytes { std::move(*bytes) };
    } else if (bytes->empty()) {
        body = Json::object();
    } else {
        // Parsing without exceptions marks bad input as discarded, and such a call is rejected.
        auto json = Json::parse(*bytes, nullptr, false);
        if (json.is_discarded())
            return responder.reject("The arguments of command `" + command + "` are not valid JSON.");
        body = std::move(json);
    }

    Call call(*this, std::move(incoming.command), std::move(incoming.caller), std::move(incoming.headers), std::move(body), std::move(responder));
    if (is_plugin) {
        auto const found = m_plugin_commands.find(call.command());
        if (found == m_plugin_commands.end())
            return call.reject("Command " + call.command() + " not found");
        // Plugin commands are found by their full "plugin:NAME|COMMAND" name; any other command
        // goes to the invoke handler, and when that returns false the call is rejected as unknown.
        return run_plugin_command(*found->second, std::move(call));
    }
    if (!m_invoke_handler || !m_invoke_handler(call))
        call.reject("Command " + call.command() + " not found");
}

void App::run_plugin_command(PluginCommand const& command, Call call) {
    if (command.scope_targets) {
        auto targets = command.scope_targets(call);
        if (!targets)
            return call.reject(targets.error());
        // An empty target list skips the second check, so the first check in handle_invoke is the
        // only one.
        if (!targets->empty()) {
            auto const allowed = m_authority.plugin_command(call.command(), call.caller().window_label, origin_kind(call.caller().origin), *targets);
            if (!allowed)
                return call.reject(allowed.error());
        }
    }
    // Inline commands run on the calling thread; others run on the worker pool.
    if (command.execution == Execution::Inline)
        return command.run(call);
    // `command` is captured by reference; it lives in m_plugins, which build filled before
    // indexing.
    run_task(std::move(call), [&command](Call& call) { command.run(call); });
}

void App::register_event_plugin() {
    // Registers the page's handler id under its window label for the event and answers with that
    // id.
    auto const listen = [this](Call& call) {
        auto const arguments = call.arguments();
        auto const event = arguments.required<std::string>("event");
        if (!event)
            return call.reject(event.error());
        auto const id = arguments.required<std::int64_t>("handler");
        if (!id)
            return call.reject(id.error());
        if (!is_valid_event_name(*event))
            return call.reject(invalid_event_name_message());
        m_events.listen_page(call.caller().window_label, *event, *id);
        call.resolve(*id);
    };
    // Takes the id as "eventId", the same number the page received from "listen".
    auto const unlisten = [this](Call& call) {
        auto const arguments = call.arguments();
        auto const event = arguments.required<std::string>("event");
        if (!event)
            return call.reject(event.error());
        auto const id = arguments.required<std::int64_t>("eventId");
        if (!id)
            return call.reject(id.error());
        m_events.unlisten_page(call.caller().window_label, *event, *id);
        call.resolve(nullptr);
    };
    // Arguments are checked in order (target, event, payload, then the name), and the first
    // failure rejects the call. The call is answered before delivery, and a missing payload is
    // sent as null.
    auto const emit_from_page = [this](Call& call, bool targeted) {
        auto const arguments = call.arguments();
        std::optional<std::string> target;
        if (targeted) {
            auto label = arguments.required<std::string>("target");
            if (!label)
                return call.reject(label.error());
            target = std::move(*label);
        }
        auto const event = arguments.required<std::string>("event");
        if (!event)
            return call.reject(event.error());
        auto payload = arguments.optional<Json>("payload");
        if (!payload)
            return call.reject(payload.error());
        if (!is_valid_event_name(*event))
            return call.reject(invalid_event_name_message());
        call.resolve(nullptr);
        deliver(*event, payload->value_or(nullptr), target);
    };
    m_plugins.push_back(Plugin {
        .name = "event",
        .commands = {
            { .name = "listen", .run = listen },
            { .name = "unlisten", .run = unlisten },
            { .name = "emit", .run = [emit_from_page](Call& call) { emit_from_page(call, false); } },
            { .name = "emit_to", .run = [emit_from_page](Call& call) { emit_from_page(call, true); } },
        },
    });
}

}
