/*
 * Tests App from AppBuilder through dispatch, events, the run loop, the close guard, managed
 * state, the worker pool and assets. Everything runs against a FakeBackend that logs each platform
 * request instead of showing windows. Harness builds the app with a fixed Authority. Its call
 * method sends an invoke as a page would, then drains the main queue until the Responder fires and
 * turns the answer into a string. Destroying a window in the fake calls straight back into
 * App::window_destroyed, so backend->app must be set after every build, before any window is
 * destroyed.
 */
#include "framework/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace vellora::framework;
using vellora::configuration::OriginKind;

namespace {

// Records what the application asks of the platform.
class FakeBackend final : public Backend {
public:
    // Platform requests in the order they came, compared whole by the run and close tests.
    std::vector<std::string> log;
    // One pair of window label and script for each evaluate_script call; event delivery to pages
    // shows up here.
    std::vector<std::pair<std::string, std::string>> scripts;
    // Atomic so that a wake coming from a worker or emitting thread counts without a data race.
    std::atomic<int> wakes { 0 };
    // Not owned; destroy_window dereferences it, so the test sets it right after build.
    App* app { nullptr };

    void wake() override { ++wakes; }
    void register_scheme(std::string const& scheme) override { log.push_back("scheme " + scheme); }
    vellora::Result<void> create_window(WindowOptions const& options) override {
        log.push_back("create " + options.label);
        return {};
    }
    void show_window(std::string const& label) override { log.push_back("show " + label); }
    void focus_window(std::string const& label) override { log.push_back("focus " + label); }
    void unminimize_window(std::string const& label) override { log.push_back("unminimize " + label); }
    void close_window(std::string const& label) override { log.push_back("close " + label); }
    // Reports the destruction back to the app at once, as a platform would, which is what lets the
    // loss of the last window end run.
    void destroy_window(std::string const& label) override {
        log.push_back("destroy " + label);
        app->window_destroyed(label);
    }
    void evaluate_script(std::string const& label, std::string const& script) override { scripts.emplace_back(label, script); }
    void open_external(std::string const& url) override { log.push_back("open " + url); }
    void set_menu(MenuBar const&) override { log.push_back("menu"); }
    void update_submenu(Submenu const& submenu) override { log.push_back(std::string("submenu ") + (submenu.enabled() ? "on" : "off")); }
    // Calls started synchronously on the test thread and returns, with no event loop of its own.
    void run(std::function<void()> started) override { started(); }
    void quit() override { log.push_back("quit"); }
};

// An empty table shared by every built app, so any asset lookup misses (see the 404 test).
AssetTable const empty_assets({}, nullptr);

// The capability's shape, small: plugin commands for window "main" and the application's pages only;
// paths only under "/allowed"; the program's commands from the application's pages.
Authority test_authority(std::vector<std::string>* checks = nullptr) {
    // Each check is recorded as key@window, plus the first target's value when there are targets.
    // This lets a test see a plugin command checked once without targets and once with them.
    return {
        .plugin_command = [checks](std::string_view key, std::string_view window, OriginKind origin, std::span<ScopeTarget const> targets) -> vellora::Result<void> {
            if (checks)
                checks->push_back(std::string(key) + "@" + std::string(window) + (targets.empty() ? "" : " " + targets[0].value));
            // Worked case: plugin:event|listen from window pdf-export fails here with the text
            // "plugin:event|listen not allowed on window \"pdf-export\"", which the refusal test
            // expects word for word.
            if (window != "main" || origin != OriginKind::App)
                return vellora::failure(std::string(key) + " not allowed on window \"" + std::string(window) + "\"");
            for (auto const& target : targets)
                if (!target.value.starts_with("/allowed"))
                    return vellora::failure("forbidden path: " + target.value);
            return {};
        },
        .app_command = [](std::string_view command, std::string_view window, OriginKind origin) -> vellora::Result<void> {
            // The pdf-export window may call only take_pdf_export_document, and any command from a
            // non-App origin is refused whatever the window.
            if (origin != OriginKind::App || (window == "pdf-export" && command != "take_pdf_export_document"))
                return vellora::failure(std::string(command) + " not allowed on window \"" + std::string(window) + "\"");
            return {};
        },
    };
}

// backend is a non-owning pointer into the FakeBackend that app owns; bodies_read counts each
// read_body call.
struct Harness {
    FakeBackend* backend;
    std::unique_ptr<App> app;
    int bodies_read { 0 };

    // Keeps a raw pointer to the fake before handing ownership to build, then links the fake back
    // to the app so destroy_window can report to it.
    explicit Harness(AppBuilder builder) {
        auto fake = std::make_unique<FakeBackend>();
        backend = fake.get();
        auto built = builder.build({ .product_name = "Vellora", .version = "1.0.3", .identifier = "test", .assets = &empty_assets }, std::move(fake));
        EXPECT_TRUE(built) << built.error();
        app = std::move(*built);
        backend->app = app.get();
    }

    // Sends a call as a page would and answers what the page receives (after the main queue ran).
    std::string call(std::string command, std::string body = "{}", std::string window = "main", Origin origin = Origin::App,
        std::string content_type = "application/json") {
        // Filled by the responder, which delivers through the main queue, so nothing arrives until
        // that queue is drained.
        std::optional<Answer> received;
        Responder responder(app->main_queue(), [&](Answer answer) { received = std::move(answer); });
        // read_body counts every read, so a test can show that refused callers never had their
        // body read.
        app->handle_invoke(
            {
                .command = std::move(command),
                .caller = { .window_label = std::move(window), .origin = origin },
                .headers = { { "Content-Type", content_type } },
                .read_body = [this, body] { ++bodies_read; return vellora::Result<std::string>(body); },
            },
            std::move(responder));
        // Polls up to 500 times with 2 ms sleeps, about one second in all. Each round drains the
        // main queue, because answers from worker tasks are posted there.
        for (int i = 0; i < 500 && !received; ++i) {
            app->main_queue().drain();
            if (!received)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Each outcome becomes one string: "(no answer)", "error: " plus the failure text, "bytes:
        // " plus the raw bytes, or the dumped JSON. For example, a JSON string answer hi reads
        // "\"hi\"".
        if (!received)
            return "(no answer)";
        if (!*received)
            return "error: " + received->error();
        if (auto const* bytes = std::get_if<RawBytes>(&**received))
            return "bytes: " + bytes->bytes;
        return std::get<Json>(**received).dump();
    }
};

// Two worker threads, so task commands run off the main thread.
AppBuilder builder_with(InvokeHandler handler, std::vector<std::string>* checks = nullptr) {
    AppBuilder builder;
    builder.authority(test_authority(checks)).worker_threads(2).invoke_handler(std::move(handler));
    return builder;
}

// echo answers inline. slow_echo moves the call into a worker task and reports whether that task
// ran on the main thread. size accepts only a raw byte body. Any other command returns false,
// which leaves the framework to answer "Command … not found".
bool echo_handler(Call& call) {
    if (call.command() == "echo") {
        auto text = call.arguments().required<std::string>("text");
        call.answer(text ? vellora::Result<Json>(*text) : vellora::failure(text.error()));
        return true;
    }
    if (call.command() == "slow_echo") {
        // The call is moved into the task, so it is not touched here after run_task.
        call.app().run_task(std::move(call), [](Call& call) {
            auto const main_thread = call.app().main_queue().on_main_thread();
            auto text = call.arguments().required<std::string>("text");
            call.answer(text ? vellora::Result<Json>(Json { { "text", *text }, { "on_main", main_thread } }) : vellora::failure(text.error()));
        });
        return true;
    }
    if (call.command() == "size") {
        auto const* bytes = std::get_if<RawBytes>(&call.body());
        if (!bytes)
            call.reject("The image must be sent as raw bytes.");
        else
            call.resolve(bytes->bytes.size());
        return true;
    }
    return false;
}

}

// on_main false shows the task ran on a worker. An empty body on echo reads as a missing key, not
// as invalid JSON.
TEST(Dispatch, AnswersTheProgramsCommandsInlineAndAsTasks) {
    Harness harness(builder_with(echo_handler));
    EXPECT_EQ(harness.call("echo", R"({"text":"hi"})"), "\"hi\"");
    EXPECT_EQ(harness.call("slow_echo", R"({"text":"later"})"), R"({"on_main":false,"text":"later"})");
    EXPECT_EQ(harness.call("slow_echo", R"({"text":1})"), "error: Invalid argument `text` of command `slow_echo`: expected a string, got an integer.");
    EXPECT_EQ(harness.call("echo", ""), "error: Invalid argument `text` of command `echo`: the command is missing the required key `text`.");
    EXPECT_EQ(harness.call("size", "abcd", "main", Origin::App, "application/octet-stream"), "4");
    EXPECT_EQ(harness.call("size", "{}"), "error: The image must be sent as raw bytes.");
}

// Command names match case-sensitively, and a plugin-shaped name with no such plugin registered is
// simply not found. A text/plain content type is refused even when the body is valid JSON.
TEST(Dispatch, UnknownNamesAndMalformedCallsAreRefusedWithTheFrameworksText) {
    Harness harness(builder_with(echo_handler));
    struct Case {
        char const* command;
        char const* body;
        char const* content_type;
        char const* expected;
    };
    Case const cases[] = {
        { "nope", "{}", "application/json", "error: Command nope not found" },
        { "Echo", "{}", "application/json", "error: Command Echo not found" },
        { "plugin:fs|read_dir", "{}", "application/json", "error: Command plugin:fs|read_dir not found" },
        { "echo", "{not json", "application/json", "error: The arguments of command `echo` are not valid JSON." },
        { "echo", R"({"text":"x"})", "text/plain;charset=UTF-8", "error: Command echo must be sent as JSON or as raw bytes." },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.command);
        EXPECT_EQ(harness.call(test.command, test.body, "main", Origin::App, test.content_type), test.expected);
    }
}

// The first four calls are refused by the authority before any body is read, so bodies_read stays
// 0. take_pdf_export_document passes the authority on pdf-export and has its body read once; only
// after that is it found missing.
TEST(Dispatch, RefusedCallersNeverHaveTheirBodyRead) {
    std::vector<std::string> checks;
    Harness harness(builder_with(echo_handler, &checks));
    struct Case {
        char const* command;
        char const* window;
        Origin origin;
        char const* expected;
    };
    Case const cases[] = {
        { "plugin:event|listen", "pdf-export", Origin::App, "error: plugin:event|listen not allowed on window \"pdf-export\"" },
        { "plugin:event|listen", "main", Origin::Other, "error: plugin:event|listen not allowed on window \"main\"" },
        { "echo", "main", Origin::Other, "error: echo not allowed on window \"main\"" },
        { "echo", "pdf-export", Origin::App, "error: echo not allowed on window \"pdf-export\"" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(std::string(test.command) + " " + test.window);
        EXPECT_EQ(harness.call(test.command, R"({"text":"x","event":"e","handler":1})", test.window, test.origin), test.expected);
    }
    EXPECT_EQ(harness.bodies_read, 0);
    EXPECT_EQ(harness.call("take_pdf_export_document", "{}", "pdf-export"), "error: Command take_pdf_export_document not found");
    EXPECT_EQ(harness.bodies_read, 1);
}

// Trace of the checks: each call is checked once with no targets before its arguments are read,
// then again with the path from scope_targets. /etc/passwd fails that second check, and a missing
// path fails inside scope_targets. Only the first call's run executes.
TEST(Dispatch, PluginCommandsPassTheScopeCheckWithTheirTargetsBeforeTheyRun) {
    std::vector<std::string> checks;
    int runs = 0;
    AppBuilder builder = builder_with(echo_handler, &checks);
    builder.plugin({
        .name = "fs",
        .commands = { {
            .name = "read_text_file",
            .execution = Execution::Task,
            .run = [&runs](Call& call) { ++runs; call.resolve("content"); },
            .scope_targets = [](Call const& call) -> vellora::Result<std::vector<ScopeTarget>> {
                auto path = VELLORA_TRY(call.arguments().required<std::string>("path"));
                return std::vector<ScopeTarget> { { ScopeTarget::Kind::Path, path } };
            },
        } },
    });
    Harness harness(std::move(builder));
    EXPECT_EQ(harness.call("plugin:fs|read_text_file", R"({"path":"/allowed/a.txt"})"), "\"content\"");
    EXPECT_EQ(harness.call("plugin:fs|read_text_file", R"({"path":"/etc/passwd"})"), "error: forbidden path: /etc/passwd");
    EXPECT_EQ(harness.call("plugin:fs|read_text_file", R"({})"),
        "error: Invalid argument `path` of command `plugin:fs|read_text_file`: the command is missing the required key `path`.");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(checks, (std::vector<std::string> {
                          "plugin:fs|read_text_file@main", "plugin:fs|read_text_file@main /allowed/a.txt",
                          "plugin:fs|read_text_file@main", "plugin:fs|read_text_file@main /etc/passwd",
                          "plugin:fs|read_text_file@main" }));
}

// listen answers the handler id, and emit_to targets one window. An emit from another thread
// reaches pages through the main queue, hence the drain before counting. Only main listened, so it
// gets two scripts: the null payload from emit_to and the 2. The bad name and the unheard event
// produce nothing, while the native listener receives both payloads.
TEST(Events, ReachOnlyThePagesThatListenAndEveryNativeListener) {
    Harness harness(builder_with(echo_handler));
    ASSERT_TRUE(harness.app->create_window({ .label = "main" }));
    ASSERT_TRUE(harness.app->create_window({ .label = "other" }));
    std::vector<Json> native;
    harness.app->listen("opened-files", [&](Json const& payload) { native.push_back(payload); });

    EXPECT_EQ(harness.call("plugin:event|listen", R"({"event":"opened-files","handler":7})"), "7");
    EXPECT_EQ(harness.call("plugin:event|listen", R"({"event":"bad name","handler":8})"),
        "error: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    harness.app->emit_to("main", "opened-files", nullptr);
    harness.app->emit("never-heard", 1);
    harness.app->emit("bad name", 1);
    std::thread([&] { harness.app->emit("opened-files", 2); }).join();
    harness.app->main_queue().drain();
    ASSERT_EQ(harness.backend->scripts.size(), 2u);
    EXPECT_EQ(harness.backend->scripts[0].first, "main");
    EXPECT_NE(harness.backend->scripts[1].second.find(R"(deliver("opened-files",2))"), std::string::npos);
    EXPECT_EQ(native, (std::vector<Json> { nullptr, 2 }));

    // page_changed drops the listeners registered by main's old page, so the next emit evaluates
    // no script.
    harness.app->page_changed("main");
    harness.app->emit("opened-files", 3);
    EXPECT_EQ(harness.backend->scripts.size(), 2u);  // the new page has not listened yet

    EXPECT_EQ(harness.call("plugin:event|listen", R"({"event":"from-page","handler":1})"), "1");
    // The page's own emit reaches its listener as the third script. After unlisten, the native
    // emit of the same event adds none.
    EXPECT_EQ(harness.call("plugin:event|emit", R"({"event":"from-page","payload":{"a":1}})"), "null");
    EXPECT_EQ(harness.call("plugin:event|unlisten", R"({"event":"from-page","eventId":1})"), "null");
    harness.app->emit("from-page", nullptr);
    ASSERT_EQ(harness.backend->scripts.size(), 3u);
    EXPECT_NE(harness.backend->scripts[2].second.find(R"(deliver("from-page",{"a":1}))"), std::string::npos);
}

// Order traced: "create main" comes before setup, which sees one window, and then Ready. Closing
// and destroying the last window runs the plugin's on_exit, then the Exit event, then the
// backend's quit, and run returns 0.
TEST(Run, CreatesWindowsThenRunsSetupAndEndsWhenTheLastWindowIsGone) {
    std::vector<std::string> order;
    AppBuilder builder = builder_with(echo_handler);
    builder.setup([&](App& app) -> vellora::Result<void> {
        order.push_back("setup with " + std::to_string(app.window_labels().size()) + " window");
        return {};
    });
    builder.plugin({ .name = "store", .on_exit = [&](App&) { order.push_back("plugin exit"); } });
    auto fake = std::make_unique<FakeBackend>();
    auto* backend = fake.get();
    auto app = builder.build({ .version = "1.0.3", .windows = { { .label = "main" } }, .assets = &empty_assets }, std::move(fake)).value();
    backend->app = app.get();
    int const code = app->run([&](App& app, RunEvent event) {
        order.push_back(event == RunEvent::Ready ? "ready" : "exit");
        // close_window only asks the platform; destroy_window makes the fake report the window
        // gone, which is what ends the run.
        if (event == RunEvent::Ready)
            app.close_window("main"), app.destroy_window("main");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(order, (std::vector<std::string> { "setup with 1 window", "ready", "plugin exit", "exit" }));
    EXPECT_EQ(backend->log, (std::vector<std::string> { "create main", "close main", "destroy main", "quit" }));
}

// A setup failure is printed with the framework's prefix and makes run return 1.
TEST(Run, AFailingSetupStepStopsTheProgram) {
    AppBuilder builder = builder_with(echo_handler);
    builder.setup([](App&) -> vellora::Result<void> { return vellora::failure("the menu could not be built"); });
    auto fake = std::make_unique<FakeBackend>();
    auto* backend = fake.get();
    auto app = builder.build({ .windows = { { .label = "main" } }, .assets = &empty_assets }, std::move(fake)).value();
    backend->app = app.get();
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->run(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to setup app: error encountered during setup hook: the menu could not be built\n");
}

// Three work calls are accepted on a single worker before request_exit, and each sleeps 50 ms. The
// Exit event still sees all three finished, so exit waits for tasks it has accepted.
TEST(Run, AcceptedTasksFinishBeforeTheExitEvent) {
    std::atomic<int> finished { 0 };
    AppBuilder builder = builder_with([&](Call& call) {
        call.app().run_task(std::move(call), [&](Call& call) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++finished;
            call.resolve(nullptr);
        });
        return true;
    });
    auto fake = std::make_unique<FakeBackend>();
    auto* backend = fake.get();
    auto app = builder.worker_threads(1).build({ .windows = { { .label = "main" } }, .assets = &empty_assets }, std::move(fake)).value();
    backend->app = app.get();
    int at_exit = -1;
    app->run([&](App& app, RunEvent event) {
        if (event == RunEvent::Exit) {
            at_exit = finished;
            return;
        }
        for (int i = 0; i < 3; ++i)
            app.handle_invoke({ .command = "work", .caller = { "main", Origin::App }, .headers = { { "content-type", "application/json" } }, .read_body = [] { return vellora::Result<std::string>(""); } },
                Responder(app.main_queue(), [](Answer) {}));
        app.request_exit();
    });
    EXPECT_EQ(at_exit, 3);
}

// A close by the window's button and a quit from its menu ask the guard first: with nothing to ask the
// window goes at once, as without a guard; a guard that asks lets it go once the user agrees, or never.
TEST(Close, TheGuardLetsACloseOrAQuitGoAheadAtOnceLaterOrNever) {
    // None registers no handler. AgreesAtOnce calls proceed inside the handler. AgreesLater keeps
    // proceed and calls it after the log snapshot. Stays never calls it.
    enum class Guard { None, AgreesAtOnce, AgreesLater, Stays };
    struct Case {
        char const* name;
        Guard guard;
        CloseCause cause;
        bool closes_at_once;
        std::vector<std::string> asked;
        std::vector<std::string> at_once;  // the platform's log right after the request
    };
    // created is the log while the window stands; gone is the log once it is destroyed and the app
    // has quit.
    std::vector<std::string> const created { "create main" };
    std::vector<std::string> const gone { "create main", "destroy main", "quit" };
    // close_requested is true only when a close may go ahead right now: with no guard, or with a
    // guard that agreed inside its handler. A quit reports nothing back, so closes_at_once stays
    // false for every quit case, and the app destroys the window itself once allowed.
    for (auto const& c : std::vector<Case> {
             { "a close without a guard", Guard::None, CloseCause::Window, true, {}, gone },
             { "a close the guard lets go at once", Guard::AgreesAtOnce, CloseCause::Window, true, { "main close" }, gone },
             { "a close the guard lets go later", Guard::AgreesLater, CloseCause::Window, false, { "main close" }, created },
             { "a close the guard holds", Guard::Stays, CloseCause::Window, false, { "main close" }, created },
             { "a quit without a guard", Guard::None, CloseCause::Quit, false, {}, gone },
             { "a quit the guard lets go at once", Guard::AgreesAtOnce, CloseCause::Quit, false, { "main quit" }, gone },
             { "a quit the guard lets go later", Guard::AgreesLater, CloseCause::Quit, false, { "main quit" }, created },
             { "a quit the guard holds", Guard::Stays, CloseCause::Quit, false, { "main quit" }, created },
         }) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeBackend>();
        auto* backend = fake.get();
        auto app = builder_with(echo_handler).build({ .version = "1.0.3", .windows = { { .label = "main" } }, .assets = &empty_assets }, std::move(fake)).value();
        backend->app = app.get();
        std::vector<std::string> asked;
        std::function<void()> later;
        if (c.guard != Guard::None) {
            app->on_close_requested([&](App&, std::string const& label, CloseCause cause, std::function<void()> proceed) {
                asked.push_back(label + (cause == CloseCause::Quit ? " quit" : " close"));
                if (c.guard == Guard::AgreesAtOnce)
                    proceed();
                else if (c.guard == Guard::AgreesLater)
                    later = std::move(proceed);
            });
        }
        std::vector<std::string> at_once;
        bool closes_at_once = false;
        app->run([&](App& app, RunEvent event) {
            if (event != RunEvent::Ready)
                return;
            if (c.cause == CloseCause::Quit) {
                app.request_quit("main");
            } else if ((closes_at_once = app.close_requested("main"))) {
                app.destroy_window("main");  // what the platform does with a close it was let through
            }
            // Snapshot taken before later() runs, so a deferred agreement shows in the final log
            // but not here.
            at_once = backend->log;
            if (later)
                later();
        });
        EXPECT_EQ(closes_at_once, c.closes_at_once);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(at_once, c.at_once);
        // Only a guard that never calls proceed leaves the window standing.
        EXPECT_EQ(backend->log, c.guard == Guard::Stays ? created : gone);
    }
}

// state<T> answers the one value managed for T, and an unmanaged type gives a failure. Managing
// the same type a second time aborts with "already being managed".
TEST(State, OneValuePerTypeSharedByEveryCommand) {
    struct OpenedFiles {
        std::vector<std::string> paths;
    };
    AppBuilder builder = builder_with([](Call& call) {
        auto opened = call.state<OpenedFiles>();
        call.answer(opened ? vellora::Result<Json>((*opened)->paths.size()) : vellora::failure(opened.error()));
        return true;
    });
    builder.manage(OpenedFiles { { "/a" } });
    Harness harness(std::move(builder));
    EXPECT_EQ(harness.call("take_opened_files"), "1");
    EXPECT_FALSE(harness.app->state<int>());
    EXPECT_DEATH(harness.app->manage(OpenedFiles {}), "already being managed");
}

// run_blocking turns an escaping exception into a failure prefixed "the task panicked: ". After
// shut_down, the pool refuses new work by returning false from submit.
TEST(WorkerPool, RunBlockingTurnsAnEscapingExceptionIntoTheTaskFailure) {
    auto const failed = run_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(failed.error(), "the task panicked: disk on fire");
    EXPECT_EQ(run_blocking([] { return 4; }).value(), 4);
    WorkerPool pool(1);
    pool.shut_down();
    EXPECT_FALSE(pool.submit([] {}));
}

// With the empty asset table, any path gets status 404.
TEST(Assets, ServedByPathWith404ForTheRest) {
    Harness harness(builder_with(echo_handler));
    EXPECT_EQ(harness.app->serve_asset("/missing.js").status, 404);
}
