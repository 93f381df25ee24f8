/*
 * Builds an application on SilentBackend for tests and drives commands into it. The constructor
 * compiles the built-in capability, installs the configuration's authorizers and the plugins, and
 * builds. On success it points the backend back at the app and opens window "main". A failed build
 * is kept in m_build_error and leaves m_app empty, so call and drain_until must not be used then.
 * call hands a request to handle_invoke, then uses drain_until to pump the main queue and GLib's
 * default context until the responder fires.
 */
#include "tests/plugins/plugin_host.h"

#include "configuration/authority.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vellora::tests {

using namespace framework;

static AssetTable const no_assets({}, nullptr);

PluginHost::PluginHost(std::vector<Plugin> plugins, std::string identifier) {
    EXPECT_TRUE(configuration::compile_built_in_capability());
    AppBuilder builder;
    builder.authority({ .plugin_command = configuration::authorize, .app_command = configuration::authorize_app_command }).worker_threads(2);
    for (auto& plugin : plugins)
        builder.plugin(std::move(plugin));
    auto backend = std::make_unique<SilentBackend>();
    // The raw pointer is taken before the backend is moved into the build, so the test can still
    // reach it while the app owns it.
    m_backend = backend.get();
    AppConfig config { .product_name = "Vellora", .version = "1.0.3", .identifier = std::move(identifier), .windows = {}, .assets = &no_assets };
    auto built = builder.build(std::move(config), std::move(backend));
    if (!built) {
        m_build_error = built.error();
        return;
    }
    m_app = std::move(*built);
    m_backend->app = m_app.get();
    m_app->create_window({ .label = "main" });
}

bool PluginHost::drain_until(std::function<bool()> const& done) {
    // A 20-second deadline bounds the wait; once it passes, the answer is false and the condition
    // may still be unmet.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        m_app->main_queue().drain();
        // Replies that GLib delivers on this thread's main context (a D-Bus call's) come in too.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        // The loop sleeps only when the condition still fails, so a finished wait returns at once.
        if (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string PluginHost::call(std::string const& command, std::string const& body, CallOptions options) {
    std::optional<Answer> received;
    Responder responder(m_app->main_queue(), [&](Answer answer) { received = std::move(answer); });
    // The content type is put in front of the caller's own headers.
    options.headers.insert(options.headers.begin(), { "Content-Type", options.content_type });
    m_app->handle_invoke(
        {
            .command = command,
            .caller = { .window_label = options.window, .origin = options.origin },
            .headers = options.headers,
            .read_body = [body] { return Result<std::string>(body); },
        },
        std::move(responder));
    // On a timeout the received value is never read, because the lambda may still be pending in
    // the queue.
    if (!drain_until([&] { return received.has_value(); }))
        return "(no answer)";
    if (!*received)
        return "error: " + received->error();
    if (auto const* bytes = std::get_if<RawBytes>(&**received))
        return "bytes: " + bytes->bytes;
    return std::get<Json>(**received).dump();
}

}
