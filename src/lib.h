#pragma once

// The program put together on the framework: start-up, the setup step, the dispatcher of the program's
// own commands, the image scheme and the exit flush.

#include "configuration/context.h"
#include "framework/app.h"
#include "framework/plugins/single_instance.h"

#include <memory>
#include <string>
#include <string_view>

namespace vellora {

// The program: builds the configuration context on the start-up thread, hands a later launch over to
// the running instance (ending with status 0), builds the application and runs its event loop. Never
// returns: the process ends with the loop's exit code, with 101 when the context cannot be made.
[[noreturn]] void run();

// The body of the start-up thread: the configuration context, or why it could not be made (the
// generator's message, or the exception that escaped it).
Result<configuration::ApplicationContext> context_thread_main();

// Runs `context_thread_main` on a thread with an 8 MiB stack and waits for it. Fails with "unable to
// create thread with 8MiB stack: " and the system's text when the thread cannot be made, and with "The
// generated context panicked during its creation: " and the reason when the context cannot; `run` then
// ends the process with status 101.
Result<configuration::ApplicationContext> build_context();

// What the framework builds the application from: the package information, the windows and the
// embedded front-end of the context.
framework::AppConfig app_config(configuration::ApplicationContext const& context);

// The name the single-instance check claims for this context: the bundle identifier and the data folder
// the instance works in. Launches that share a data folder hand over to one another; launches with
// different data folders share no working folders, staging files or stores and run side by side.
std::string single_instance_name(configuration::ApplicationContext const& context);

// The builder with everything `run` registers, in order: the plugins (single instance with the
// already-claimed listener, deep link, opener, file system, dialog, store, updater, process, then the
// framework's own path, app, window and drag-and-drop facilities), the managed states `PdfExportState`,
// `OpenedFiles` and the system's `ClipboardLayer`, the scheme "vellora-asset", the setup step, the
// dispatcher and the access checks.
framework::AppBuilder app_builder(configuration::ApplicationContext const& context,
    std::unique_ptr<framework::plugins::single_instance::Listener> claimed);

// The handler of "vellora-asset": passes the request on to the document module and returns at once.
void asset_protocol_handler(framework::SchemeContext const& context, framework::SchemeRequest request, framework::SchemeResponder responder);

// The run-event callback: on Exit, once the windows are gone and the accepted tasks have finished,
// packs every working folder with unsaved changes into its document file. Every other event is left to
// the framework.
void on_run_event(framework::App& app, framework::RunEvent event);

// The one-time step once window "main" exists: clears the staging directory, prunes the clean working
// folders, subscribes to deep links, queues the files of the command line, then builds and installs the
// application menu ("Export to" disabled, its handle managed as `ExportMenu`) and connects its
// listener, and the close guard that asks before unsaved changes are dropped. Fails with the first menu error; the housekeeping reports its own failures and never fails.
Result<void> setup(framework::App& app);

// The dispatcher of the program's own commands: answers `take_opened_files`, `hide_file`,
// `set_export_menu_enabled`, `set_unsaved_documents`, `move_to_trash` and `restore_from_trash` inline and passes the document and
// clipboard commands to their modules; declines
// every other name (the framework then answers "Command … not found").
bool invoke_handler(framework::Call& call);

// The body of `hide_file`. A dot-file is hidden already; any other file or folder is hidden by listing
// its name in its folder's ".hidden" file, which the desktop's file managers (and GIO's "is-hidden"
// attribute) honour; the file itself is left as it is. A path that cannot be examined, or a list that
// cannot be written, fails with the system's text and its code in parentheses, "0x8007" followed by
// the error number's low 16 bits in four upper-case hexadecimal digits: a missing file gives
// "No such file or directory (0x80070002)".
Result<void> hide_file(std::string_view path);

}
