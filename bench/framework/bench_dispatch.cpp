// The framework's own share of a small call, without the engine: one `echo` call through
// App::handle_invoke (the access check of the real capability, reading the body, parsing the arguments,
// the handler, the answer as JSON), on a backend that draws nothing. Prints the median of several runs.
//   build/bench/framework/bench_framework_dispatch [runs]

#include "configuration/authority.h"
#include "framework/app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vellora::framework;

namespace {

// Every window, script and menu call is a no-op, and run calls started before returning, so the
// measured time is the framework's own work.
class SilentBackend final : public Backend {
public:
    void wake() override { }
    void register_scheme(std::string const&) override { }
    vellora::Result<void> create_window(WindowOptions const&) override { return {}; }
    void show_window(std::string const&) override { }
    void focus_window(std::string const&) override { }
    void unminimize_window(std::string const&) override { }
    void close_window(std::string const&) override { }
    void destroy_window(std::string const&) override { }
    void evaluate_script(std::string const&, std::string const&) override { }
    void open_external(std::string const&) override { }
    void set_menu(MenuBar const&) override { }
    void update_submenu(Submenu const&) override { }
    void run(std::function<void()> started) override { started(); }
    void quit() override { }
};

}

int main(int argc, char** argv) {
    // The runs default to 9. std::max turns zero, a negative value or a non-number (atoi gives 0)
    // into 1, so per_call is never empty when the median is read.
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // Compiling up front stops the benchmark on a bad pattern and keeps the one-time compilation
    // out of the first timed run.
    if (auto compiled = vellora::configuration::compile_built_in_capability(); !compiled) {
        std::fprintf(stderr, "%s\n", compiled.error().c_str());
        return 1;
    }
    AssetTable const assets({}, nullptr);
    AppBuilder builder;
    // The same free checks the application uses. "echo" has no "plugin:" prefix, so each call goes
    // through authorize_app_command, which allows any command for window "main" from the
    // application's own pages.
    builder.authority({ .plugin_command = vellora::configuration::authorize, .app_command = vellora::configuration::authorize_app_command });
    builder.invoke_handler([](Call& call) {
        // The handler reads "value" as JSON and answers it unchanged, or answers the failure when
        // it is absent or unreadable.
        auto value = call.arguments().required<Json>("value");
        call.answer(value ? vellora::Result<Json>(std::move(*value)) : vellora::failure(value.error()));
        return true;
    });
    auto app = builder.build({ .assets = &assets }, std::make_unique<SilentBackend>());
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    // The headers WebKitGTK sends with the front-end's calls.
    Headers const headers { { "Content-Type", "application/json" }, { "Referer", "vellora-app://localhost/index.html" }, { "Accept", "*/*" },
        { "User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15" } };
    // Per-call time is a run's elapsed time divided by this count: a run of 250 ms gives 2.5 us
    // per call.
    constexpr int calls = 100000;
    std::vector<double> per_call;
    std::string answer;
    for (int run = 0; run < runs; ++run) {
        auto const start = std::chrono::steady_clock::now();
        // Each call gets a distinct body from i, so for i = 42 the body read is {"value":42};
        // answer keeps only the latest dumped result.
        for (int i = 0; i < calls; ++i) {
            (*app)->handle_invoke({ .command = "echo", .caller = { "main", Origin::App }, .headers = headers,
                                      .read_body = [i] { return vellora::Result<std::string>("{\"value\":" + std::to_string(i) + "}"); } },
                Responder((*app)->main_queue(), [&](Answer result) { answer = std::get<Json>(*result).dump(); }));
        }
        // Microseconds per call for this run.
        per_call.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / calls);
    }
    // After sorting, size/2 is the median: the fifth of 9 runs, or the upper middle one for an
    // even count. front and back are the fastest and slowest runs.
    std::ranges::sort(per_call);
    std::printf("small call through the framework core: median %.2f us (%d runs of %d calls, %.2f to %.2f us)\n", per_call[per_call.size() / 2], runs, calls,
        per_call.front(), per_call.back());
}
