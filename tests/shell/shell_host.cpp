/*
 * Builds the application the way the program registers its states, plugins, dispatcher and access
 * checks, but on a RecordingBackend, and sends calls to it as a window's page would. No event loop
 * runs, so `call` waits for each answer by draining the main queue itself. Events heard through
 * `listen_to` are collected in a list shared with the listeners.
 */
#include "tests/shell/shell_host.h"

#include "configuration/authority.h"
#include "framework/plugins/plugins.h"
#include "src/lib.h"
#include "src/opened_files.h"
#include "src/pdf_export.h"
#include "src/unsaved_changes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace vellora::tests {

using namespace framework;

std::string read_text(std::filesystem::path const& path) {
    std::ifstream file(path, std::ios::binary);
    // Read in binary mode, so the bytes come back with no newline translation.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An empty asset table: no page is ever loaded by the host.
static AssetTable const no_assets({}, nullptr);

ShellHost::ShellHost() {
    AppBuilder builder;
    builder.plugin(plugins::deep_link_plugin({ { "desktop", { { "schemes", { "vellora" } } } } }))
        .manage(pdf_export::PdfExportState {})
        .plugin(unsaved_changes::unsaved_changes_plugin())
        .manage(opened_files::OpenedFiles {})
        .manage(unsaved_changes::UnsavedChanges {})
        .invoke_handler(invoke_handler)
        .authority({ .plugin_command = configuration::authorize, .app_command = configuration::authorize_app_command })
        .worker_threads(1);
    // The raw pointer is kept before ownership moves into the app. The app is set on the backend
    // after the build, because destroy_window forwards to it.
    auto backend = std::make_unique<RecordingBackend>();
    m_backend = backend.get();
    auto built = builder.build({ .product_name = "Vellora", .version = "1.0.3", .identifier = "com.vellora.app", .assets = &no_assets }, std::move(backend));
    // A failed build marks the test failed without stopping the constructor, and the host is left
    // without an app.
    if (!built) {
        ADD_FAILURE() << built.error();
        return;
    }
    m_app = std::move(*built);
    m_backend->app = m_app.get();
    // Window "main" exists before the setup step runs, as in the running program.
    EXPECT_TRUE(m_app->create_window({ .label = "main" }));
    auto const done = setup(*m_app);
    EXPECT_TRUE(done) << done.error();
    // Cleared so tests see only what they cause, not what the setup step did.
    m_backend->log.clear();
}

void ShellHost::listen_to(std::string const& event) {
    // The shared list is captured by copy, so the listener keeps it alive on its own.
    m_app->listen(event, [events = m_events, event](Json const& payload) { events->push_back(event + " " + payload.dump()); });
}

std::string ShellHost::call(std::string const& command, std::string const& body, std::string const& window) {
    std::optional<Answer> received;
    // The responder answers through the main queue, which the loop below drains.
    Responder responder(m_app->main_queue(), [&](Answer answer) { received = std::move(answer); });
    m_app->handle_invoke(
        {
            .command = command,
            .caller = { .window_label = window, .origin = Origin::App },
            .headers = { { "Content-Type", "application/json" } },
            .read_body = [body] { return Result<std::string>(body); },
        },
        std::move(responder));
    // Task commands answer from the worker pool, through the main queue.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!received && std::chrono::steady_clock::now() < deadline) {
        m_app->main_queue().drain();
        // Checked again after draining, so an answer that just arrived skips the sleep.
        if (!received)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!received)
        return "(no answer)";
    if (!*received)
        return "error: " + received->error();
    // An answer is either raw JSON text, returned as it is, or a Json value, serialized with dump.
    if (auto const* text = std::get_if<JsonText>(&**received))
        return text->text;
    return std::get<Json>(**received).dump();
}

}
