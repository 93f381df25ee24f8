/*
 * Implements the two clipboard commands: each gathers image bytes, either from a stored document
 * asset or from the call's raw body, decodes them, and passes the picture to the application's
 * ClipboardLayer. dispatch_clipboard_command runs the chosen command as a task. The system layer
 * posts the actual write to the main thread and blocks the worker until the write finishes or
 * main_thread_limit passes.
 */
#include "src/clipboard.h"

#include "framework/gtk/clipboard.h"
#include "src/document/commands.h"
#include "src/document/file_io.h"
#include "src/document/images.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>

namespace vellora::clipboard {

using framework::Call;

static constexpr std::string_view write_failed = "Clipboard write failed: ";
static constexpr std::string_view task_failed = "Clipboard task failed: ";

ClipboardLayer system_clipboard() {
    return { [](framework::App& app, Picture picture) -> Result<void> {
        // The promise is shared between the posted closure and this waiting side. After a timeout
        // the closure can still set the value later without touching a destroyed object.
        auto written = std::make_shared<std::promise<Result<void>>>();
        auto answer = written->get_future();
        app.post_to_main([written, picture = std::move(picture)] {
            written->set_value(framework::gtk::set_clipboard_image(picture.width, picture.height, picture.rgba));
        });
        // A main loop that has stopped (the program is ending) never runs the write.
        if (answer.wait_for(main_thread_limit) != std::future_status::ready)
            return failure("the main loop did not take the picture");
        return answer.get();
    } };
}

// Decodes the bytes and writes the picture, as the commands' last step. The extension that came with the
// bytes is not used: the content decides the format.
static Result<void> write_picture(Call const& call, std::string_view bytes) {
    // The layer is looked up per call, so the write goes through whatever ClipboardLayer the
    // application manages.
    auto const layer = VELLORA_TRY(call.state<ClipboardLayer>());
    auto picture = VELLORA_TRY(decode_image(bytes));
    // Only layer failures get the write prefix; decode failures keep the decoder's own text.
    if (auto const written = layer->set_image(call.app(), std::move(picture)); !written)
        return failure(std::string(write_failed) + written.error());
    return {};
}

static Result<std::string> read_stored_image(std::filesystem::path const& path) {
    namespace io = document::io;
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    auto const file = io::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!file)
        return failure("Failed to read the image: " + io::system_message(file.error()));
    auto bytes = io::read_to_end(file->get());
    if (!bytes)
        return failure("Failed to read the image: " + io::system_message(bytes.error()));
    return std::move(*bytes);
}

static Result<void> copy_document_asset_to_clipboard(Call const& call) {
    auto const key = VELLORA_TRY(call.arguments().required<std::string>("key"));
    auto const name = VELLORA_TRY(call.arguments().required<std::string>("name"));
    // Both arguments are required, so a missing one fails before any path is resolved or file
    // opened.
    auto const path = VELLORA_TRY(document::resolve_asset_reference(call.app(), key, name));
    auto const bytes = VELLORA_TRY(read_stored_image(path));
    return write_picture(call, bytes);
}

// The header is looked at first: a request without it reports the header whatever its body holds.
static Result<void> copy_image_to_clipboard(Call const& call) {
    // Only the failure of this check matters; the header's value is not used.
    VELLORA_TRY(document::required_header(call.headers(), "vellor-extension"));
    auto const* body = std::get_if<framework::RawBytes>(&call.body());
    if (!body)
        return failure("The image must be sent as raw bytes.");
    return write_picture(call, body->bytes);
}

bool is_clipboard_command(std::string_view name) {
    return name == "copy_document_asset_to_clipboard" || name == "copy_image_to_clipboard";
}

void dispatch_clipboard_command(Call& call) {
    // Any name other than copy_image_to_clipboard selects the asset command, which is why
    // is_clipboard_command is a precondition.
    Result<void> (*command)(Call const&) = call.command() == "copy_image_to_clipboard" ? copy_image_to_clipboard : copy_document_asset_to_clipboard;
    call.app().run_task(std::move(call), [command](Call& call) {
        // There are two layers of result: the outer one holds an exception that escaped the
        // command, and the inner one holds the command's own failure.
        auto const done = framework::run_blocking([&] { return command(call); });
        if (!done)
            return call.reject(std::string(task_failed) + done.error());
        if (!*done)
            return call.reject(done->error());
        // Success answers JSON null.
        call.resolve_json_text("null");
    });
}

}
