/*
 * Builds a test application with the document command handler and the "vellora-asset" scheme on a
 * silent backend, with XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and HOME pointed at folders
 * under a temporary root. call and request pass a call or a scheme request to the app with a
 * responder that stores the answer. They note whether that answer arrived before the main queue
 * ran, then drain the queue until it does. documents and folder_of rebuild where the app keeps a
 * document's folder under that root.
 */
#include "tests/document_commands/host.h"

#include "src/document/cache.h"
#include "src/document/commands.h"
#include "src/document/json.h"
#include "src/document/protocol.h"
#include "tests/plugins/plugin_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vellora::document::testing {

using namespace framework;

// An empty table, so the app serves no embedded pages.
static AssetTable const no_assets({}, nullptr);
static std::string const identifier = "com.vellora.app";

// Waits for what the workers post to the main thread, with a bound far beyond any answer's time.
static bool drain_until(App& app, std::function<bool()> const& done) {
    // If an answer never comes, the loop gives up at this deadline and the caller reports it, so
    // the test does not hang.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Answers are delivered by running the main queue, so it must be drained for the
        // responders to fire; the sleep only happens while still waiting.
        app.main_queue().drain();
        if (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

CommandHost::CommandHost(std::function<void(AppBuilder&)> const& configure) {
    // setenv with overwrite set to 1 replaces the process-wide values, so the most recently built
    // host's folders are the ones the app code sees.
    for (auto const& [variable, folder] : { std::pair { "XDG_DATA_HOME", "data" }, { "XDG_CACHE_HOME", "cache" }, { "XDG_RUNTIME_DIR", "runtime" }, { "HOME", "home" } }) {
        fs::create_directories(m_root / folder);
        ::setenv(variable, (m_root / folder).c_str(), 1);
    }
    AppBuilder builder;
    // Plugin commands are refused and app commands allowed, so only the document commands decide
    // the outcome.
    builder.authority({
        .plugin_command = [](auto...) -> Result<void> { return failure("no plugins here"); },
        .app_command = [](auto...) -> Result<void> { return {}; },
    });
    builder.worker_threads(2);
    // Returning false leaves any command that is not a document command to other handlers.
    builder.invoke_handler([](Call& call) {
        if (!is_document_command(call.command()))
            return false;
        dispatch_document_command(call);
        return true;
    });
    builder.register_asynchronous_uri_scheme_protocol("vellora-asset", protocol::handle_asset_request);
    // Runs after the defaults above, so it can replace the handler or add more.
    if (configure)
        configure(builder);
    auto backend = std::make_unique<tests::SilentBackend>();
    // The raw pointer is taken before ownership moves into build, so the backend can be given the
    // finished app afterwards.
    auto* silent = backend.get();
    auto built = builder.build({ .product_name = "Vellora", .version = "1.0.3", .identifier = identifier, .assets = &no_assets }, std::move(backend));
    if (!built)
        throw std::runtime_error(built.error());
    m_app = std::move(*built);
    silent->app = m_app.get();
}

CommandHost::~CommandHost() {
    // The workers finish before the folders go.
    m_app.reset();
}

Reply CommandHost::call(std::string const& command, std::string const& body, Headers headers, std::string const& content_type) {
    std::optional<Answer> received;
    Responder responder(m_app->main_queue(), [&](Answer answer) { received = std::move(answer); });
    // Put first, so the Content-Type comes before any header the caller passed.
    headers.insert(headers.begin(), { "Content-Type", content_type });
    m_app->handle_invoke({ .command = command, .caller = { .window_label = "main", .origin = Origin::App }, .headers = std::move(headers), .read_body = [body] { return Result<std::string>(body); } },
        std::move(responder));
    // Read before draining: a value here means the handler answered inside handle_invoke.
    Reply reply { .at_once = received.has_value() };
    if (!drain_until(*m_app, [&] { return received.has_value(); }))
        return { "(no answer)" };
    // An error becomes "error: " plus its message; JsonText is returned as it is; a Json value or
    // raw bytes get a prefix naming their kind.
    if (!*received)
        reply.text = "error: " + received->error();
    else if (auto const* text = std::get_if<JsonText>(&**received))
        reply.text = text->text;
    else if (auto const* json = std::get_if<Json>(&**received))
        reply.text = "(a JSON value) " + json->dump();
    else
        reply.text = "(bytes) " + std::get<RawBytes>(**received).bytes;
    return reply;
}

CommandHost::Response CommandHost::request(std::string const& path, std::string const& method) {
    std::optional<SchemeResponse> received;
    SchemeResponder responder(m_app->main_queue(), [&](SchemeResponse response) { received = std::move(response); });
    m_app->handle_scheme_request("vellora-asset", "main", { .method = method, .uri = "vellora-asset://localhost" + path, .path = path }, std::move(responder));
    bool const at_once = received.has_value();
    if (!drain_until(*m_app, [&] { return received.has_value(); }))
        return { { .status = -1 }, false };
    return { std::move(*received), at_once };
}

fs::path CommandHost::documents() const {
    // XDG_DATA_HOME points at root/data, so the documents sit under
    // root/data/<identifier>/documents.
    return m_root / "data" / identifier / "documents";
}

fs::path CommandHost::folder_of(std::string const& document_path) const {
    return documents() / cache::key_for_path(document_path);
}

// Writes the text through the project's JSON string writer, quotes and escapes included.
std::string json_quoted(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

}
