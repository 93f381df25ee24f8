#pragma once

// The clipboard commands: a picture, stored with a document or sent by the page, put on the system
// clipboard so that other programs can paste it. Both commands are tasks: reading and decoding run on
// the worker pool, and only the clipboard write itself goes to the main thread, where GTK wants it.

#include "framework/app.h"
#include "framework/result.h"
#include "src/clipboard_decoder.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vellora::clipboard {

// The clipboard access layer, managed by the application: sets a picture as the clipboard's content.
// Called on the worker pool; the system layer hands the write to the main thread and waits for it, at
// most `main_thread_limit`.
struct ClipboardLayer {
    std::function<Result<void>(framework::App& app, Picture picture)> set_image;
};

inline constexpr std::chrono::seconds main_thread_limit { 20 };

// The layer over the display's clipboard (GTK on the main thread).
ClipboardLayer system_clipboard();

// True for `copy_document_asset_to_clipboard` and `copy_image_to_clipboard`.
bool is_clipboard_command(std::string_view name);

// Answers a clipboard command from a task on the worker pool. Precondition: is_clipboard_command.
void dispatch_clipboard_command(framework::Call& call);

}
