/*
 * Starts the application and routes commands from the page. run builds the configuration context
 * on a thread with a larger stack, then claims the single-instance name and the data-folder lock
 * before any window opens. It then hands app_builder's builder and app_config's config to the GTK
 * runner, and exits with the runner's status. setup runs once the app exists: it clears staging
 * and prunes working folders, then registers file opening, the menu and the close guard.
 * on_run_event flushes documents at exit. invoke_handler answers a fixed table of main-thread
 * commands itself and passes PDF export, clipboard and document commands to their modules.
 */
#include "src/lib.h"

#include "configuration/authority.h"
#include "framework/assets.h"
#include "framework/gtk/application.h"
#include "framework/gtk/plugins/plugins.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/process.h"
#include "src/backend_address.h"
#include "src/clipboard.h"
#include "src/document/cache.h"
#include "src/document/commands.h"
#include "src/document/file_io.h"
#include "src/document/housekeeping.h"
#include "src/document/protocol.h"
#include "src/menu.h"
#include "src/opened_files.h"
#include "src/pdf_export.h"
#include "src/trash.h"
#include "src/unsaved_changes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <variant>

namespace vellora {

namespace fs = std::filesystem;
namespace io = document::io;
namespace single_instance = framework::plugins::single_instance;
using framework::Json;

// The stack size for the thread that builds the context; the failure message below names it as
// 8MiB.
static constexpr size_t start_up_stack_size = 8 * 1024 * 1024;

// Every exception becomes a failure result, so none escapes the thread body given to
// pthread_create.
Result<configuration::ApplicationContext> context_thread_main() {
    try {
        return configuration::generate_context(framework::embedded_asset_table());
    } catch (std::exception const& exception) {
        return failure(exception.what());
    } catch (...) {
        return failure("an exception that is not a std::exception");
    }
}

Result<configuration::ApplicationContext> build_context() {
    // Written by the thread and read only after pthread_join, so the two never touch it at the
    // same time.
    std::optional<Result<configuration::ApplicationContext>> made;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, start_up_stack_size);
    pthread_t thread;
    int const error = pthread_create(
        &thread, &attributes,
        [](void* made) -> void* {
            *static_cast<std::optional<Result<configuration::ApplicationContext>>*>(made) = context_thread_main();
            return nullptr;
        },
        &made);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return failure("unable to create thread with 8MiB stack: " + io::system_message(error));
    // Joining waits for context_thread_main to finish, so made has been assigned before it is
    // read.
    pthread_join(thread, nullptr);
    // A failed result, including an exception caught in the thread, gets this prefix before its
    // own text.
    if (!*made)
        return failure("The generated context panicked during its creation: " + made->error());
    return std::move(*made);
}

// Rounds to the nearest pixel, halves away from zero: 799.5 becomes 800, and an unset limit stays
// unset.
static std::optional<int> whole_pixels(std::optional<double> size) {
    if (!size)
        return std::nullopt;
    return static_cast<int>(std::lround(*size));
}

framework::AppConfig app_config(configuration::ApplicationContext const& context) {
    framework::AppConfig config {
        .product_name = context.package_info.name,
        .version = context.config.version,
        .identifier = context.config.identifier,
        .windows = {},
        .assets = context.assets,
    };
    // The pages learn the backend's address from the host, so a run can point them at another one (the
    // local stand-in of the tests) without another build.
    auto const backend = backend_address::from_environment();
    // The backend address is read at run time, so the same build can point at a different backend.
    config.page_settings = Json { { "backendUrl", backend } };
    if (auto const public_docs = backend_address::public_docs_from_environment())
        config.page_settings["publicDocsUrl"] = *public_docs;
    // The content security policy is derived from the same address the pages are given.
    config.content_security_policy = backend_address::content_security_policy(backend);
    for (auto const& window : context.config.app.windows) {
        // Windows configured with create off are not added to the startup list.
        if (!window.create)
            continue;
        config.windows.push_back({
            .label = window.label,
            .title = window.title,
            .page = window.url,
            .width = static_cast<int>(std::lround(window.width)),
            .height = static_cast<int>(std::lround(window.height)),
            .min_width = whole_pixels(window.min_width),
            .min_height = whole_pixels(window.min_height),
            .max_width = whole_pixels(window.max_width),
            .max_height = whole_pixels(window.max_height),
            .maximized = window.maximized,
            .visible = window.visible,
            .resizable = window.resizable,
            .decorations = window.decorations,
            .center = window.center,
            .focus = window.focus,
            .drag_drop_enabled = window.drag_drop_enabled,
        });
    }
    return config;
}

// Each data folder gets its own name: the identifier plus the first 16 hex digits of the folder
// path's SHA-256. Without a data folder, the bare identifier is used.
std::string single_instance_name(configuration::ApplicationContext const& context) {
    auto const& identifier = context.config.identifier;
    auto const data_dir = framework::XdgAppHandle(identifier, context.config.version).app_data_dir();
    if (!data_dir)
        return identifier;
    // A digest keeps the name short: the abstract socket namespace allows 107 bytes.
    return identifier + "." + io::sha256_hex(data_dir->native()).substr(0, 16);
}

// A plugin with no entry in the configuration gets a null JSON value.
static nlohmann::json plugin_settings(configuration::ApplicationContext const& context, std::string const& plugin) {
    auto const found = context.config.plugins.find(plugin);
    return found == context.config.plugins.end() ? nlohmann::json() : found->second;
}

framework::AppBuilder app_builder(configuration::ApplicationContext const& context, std::unique_ptr<single_instance::Listener> claimed) {
    namespace plugins = framework::plugins;
    namespace gtk_plugins = framework::gtk::plugins;
    framework::AppBuilder builder;
    // The listener claimed in run goes to the plugin, so second launches keep handing their
    // arguments to this process.
    builder.plugin(plugins::single_instance_plugin({ .on_second_instance = opened_files::on_second_instance, .claimed = std::move(claimed) }))
        .plugin(plugins::deep_link_plugin(plugin_settings(context, "deep-link")))
        .plugin(gtk_plugins::opener_plugin())
        .plugin(plugins::fs_plugin())
        .plugin(gtk_plugins::dialog_plugin())
        .plugin(plugins::store_plugin())
        .plugin(plugins::updater_plugin(plugin_settings(context, "updater")))
        .plugin(plugins::process_plugin())
        // The framework's own facilities, which the page uses as well.
        .plugin(plugins::path_plugin())
        .plugin(plugins::app_plugin())
        .plugin(gtk_plugins::window_plugin())
        .plugin(gtk_plugins::drag_drop_plugin())
        .plugin(unsaved_changes::unsaved_changes_plugin());
    // State objects that commands and handlers later fetch by type, as take_opened_files does with
    // call.state.
    builder.manage(pdf_export::PdfExportState {}).manage(opened_files::OpenedFiles {}).manage(clipboard::system_clipboard()).manage(unsaved_changes::UnsavedChanges {});
    builder.register_asynchronous_uri_scheme_protocol("vellora-asset", asset_protocol_handler);
    builder.setup(setup);
    builder.invoke_handler(invoke_handler);
    // Plugin and app commands are checked by the configuration's authorize functions.
    builder.authority({ .plugin_command = configuration::authorize, .app_command = configuration::authorize_app_command });
    return builder;
}

void run() {
    auto context = build_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        // Exit code 101 marks a failure to build the context.
        std::exit(101);
    }

    // Claimed before the display is opened and long before the setup step's housekeeping, so a later
    // launch hands over and ends without touching the running instance's staging files or working
    // folders.
    auto const launch = framework::plugins::process::current_launch();
    // If the launch cannot be read, the hand-over carries an empty argument list.
    auto const argv = launch ? launch->argv : std::vector<std::string> {};
    // The error_code overload keeps current_path from throwing. On failure it yields an empty
    // path, and the hand-over carries that.
    std::error_code no_cwd;
    single_instance::HandOver const own { argv, fs::current_path(no_cwd).native() };
    std::unique_ptr<single_instance::Listener> listener;
    auto claimed = single_instance::claim(single_instance_name(*context), own);
    // Without a listener the plugin claims the bare identifier's name itself, on which no launch of this
    // program hands over: the program runs on its own.
    if (!claimed) {
        std::fprintf(stderr, "Running without the single-instance check: %s\n", claimed.error().c_str());
    } else if (std::holds_alternative<single_instance::HandedOver>(*claimed)) {
        // Another instance took this launch's arguments, so this process ends successfully.
        std::exit(0);
    } else if (auto const* refused = std::get_if<single_instance::Refused>(&*claimed)) {
        std::fprintf(stderr, "%s is already running, but it did not take this launch: %s\n", context->package_info.name.c_str(), refused->reason.c_str());
        std::exit(1);
    } else {
        listener = std::move(std::get<std::unique_ptr<single_instance::Listener>>(*claimed));
    }
    // Whatever the claim gave, no second instance runs on the same data folder: the first instance
    // holds it, and one that has freed the name but still flushes its documents is waited for.
    if (auto const data_dir = framework::XdgAppHandle(context->config.identifier, context->config.version).app_data_dir()) {
        // Waits up to 10 seconds only when this process holds the listener. Without it, the wait
        // passed is zero.
        auto lock = single_instance::lock_data_folder(*data_dir, listener ? std::chrono::seconds(10) : std::chrono::seconds(0));
        if (!lock) {
            std::fprintf(stderr, "%s\n", lock.error().c_str());
            std::exit(1);
        }
        // Released from the guard without unlocking, so the lock lasts as long as the process.
        lock->release();  // held until the process ends
    }

    // Automation mode is on only when an argument equals "--automation" exactly.
    framework::gtk::RunOptions options { .automation = std::ranges::find(argv, "--automation") != argv.end() };
    // The runner's return value becomes the process exit status.
    std::exit(framework::gtk::run(app_builder(*context, std::move(listener)), app_config(*context), on_run_event, options));
}

void asset_protocol_handler(framework::SchemeContext const& context, framework::SchemeRequest request, framework::SchemeResponder responder) {
    document::protocol::handle_asset_request(context, std::move(request), std::move(responder));
}

void on_run_event(framework::App& app, framework::RunEvent event) {
    // The framework passes Exit only after its worker pool has stopped taking tasks and has finished the
    // accepted ones, so no pack or draft of a document task can race the flush on a working folder.
    if (event == framework::RunEvent::Exit)
        document::flush_all_documents(app);
}

// Staging is cleared and working folders pruned first, so that housekeeping runs before opened
// files are collected. A menu that fails to build ends setup with its failure after that
// housekeeping.
Result<void> setup(framework::App& app) {
    document::cache::clear_staging(app);
    document::prune_working_folders(app);
    opened_files::register_deep_link_handler(app);
    opened_files::collect_startup_files(app);
    auto menu = VELLORA_TRY(menu::build_application_menu(app.config().product_name));
    app.manage(menu::ExportMenu { menu.export_menu });
    app.set_menu(std::move(menu.bar));
    app.on_menu_event(menu::on_menu_event);
    app.on_close_requested(unsaved_changes::guard_close);
    return {};
}

// The low 16 bits of errno are combined with the fixed prefix: errno 13 gives "0x8007000D",
// appended in parentheses after the system message.
static std::string hide_failure(int error) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", 0x80070000u | (static_cast<unsigned>(error) & 0xFFFFu));
    return io::system_message(error) + " (" + code + ")";
}

// Compares whole lines only. For the list "a\nb" and the name "b", the first line "a" fails, 2
// bytes are dropped, and "b" matches. A name that is only a prefix of a line does not.
static bool lists_name(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        auto const end = list.find('\n');
        if (list.substr(0, end) == name)
            return true;
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    return false;
}

Result<void> hide_file(std::string_view path_text) {
    fs::path const path(path_text);
    struct stat info;
    // lstat checks that the path itself exists without following a final symbolic link, so a link
    // is hidden as the link.
    if (::lstat(path.c_str(), &info) != 0)
        return failure(hide_failure(errno));
    // A trailing slash leaves no file name after normalizing, so the parent is used: "/x/dir/"
    // becomes "/x/dir", whose name is "dir".
    auto target = path.lexically_normal();
    if (!target.has_filename())
        target = target.parent_path();
    auto const name = target.filename().native();
    // The root has no name to hide, and a dot-file is hidden by its name.
    if (name.empty() || name.starts_with('.'))
        return {};
    // One name a line: a name with a line break cannot be listed.
    if (name.find('\n') != std::string::npos)
        return failure(hide_failure(EINVAL));

    // O_APPEND makes the write land at the end even after the read has moved the position. A
    // missing list is created with mode 0644.
    auto list = io::open_file(io::folder_of(target) / ".hidden", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!list)
        return failure(hide_failure(list.error()));
    auto const listed = io::read_to_end(list->get());
    if (!listed)
        return failure(hide_failure(listed.error()));
    // A name already listed is not added a second time.
    if (lists_name(*listed, name))
        return {};
    // A list not ending in a line break gets one first: for an existing "a", this appends
    // "\nname\n".
    auto const line = (listed->empty() || listed->ends_with('\n') ? "" : "\n") + name + "\n";
    if (auto const written = io::write_all(list->get(), line); !written)
        return failure(hide_failure(written.error()));
    if (auto const closed = list->close(); !closed)
        return failure(hide_failure(closed.error()));
    return {};
}

static Result<Json> take_opened_files(framework::Call& call) {
    auto const opened = VELLORA_TRY(call.state<opened_files::OpenedFiles>());
    return Json(opened->take());
}

static Result<Json> hide_file_command(framework::Call& call) {
    // The path is read first; if it is missing, the argument error answers the call before
    // hide_file runs.
    VELLORA_TRY(hide_file(VELLORA_TRY(call.arguments().required<std::string>("path"))));
    return Json(nullptr);
}

static Result<Json> set_export_menu_enabled(framework::Call& call) {
    auto const export_menu = VELLORA_TRY(call.state<menu::ExportMenu>());
    auto const enabled = VELLORA_TRY(call.arguments().required<bool>("enabled"));
    export_menu->submenu->set_enabled(enabled);
    return Json(nullptr);
}

// The commands answered here, on the main thread. Each reads its arguments in order; the first that
// cannot be read answers the framework's argument error and the body does not run.
static constexpr std::pair<std::string_view, Result<Json> (*)(framework::Call&)> inline_commands[] = {
    { "hide_file", hide_file_command },
    { "set_export_menu_enabled", set_export_menu_enabled },
    { "take_opened_files", take_opened_files },
    { "set_unsaved_documents", unsaved_changes::set_unsaved_documents },
    { "move_to_trash", trash::move_to_trash_command },
    { "restore_from_trash", trash::restore_from_trash_command },
    { "take_pdf_export_document", pdf_export::take_pdf_export_document },
    { "pdf_export_document_rendered", pdf_export::pdf_export_document_rendered },
};

// Returns true when this handler dealt with the command, and false for any name not listed here.
bool invoke_handler(framework::Call& call) {
    auto const& name = call.command();
    // The table is searched in order, and the first matching name answers with its body's result.
    for (auto const& [command, body] : inline_commands) {
        if (name == command) {
            call.answer(body(call));
            return true;
        }
    }
    // This command is not in the table: the call is passed to export_document_to_pdf_command, and
    // invoke_handler does not answer it here.
    if (name == "export_document_to_pdf") {
        pdf_export::export_document_to_pdf_command(call);
        return true;
    }
    if (clipboard::is_clipboard_command(name)) {
        clipboard::dispatch_clipboard_command(call);
        return true;
    }
    // Document commands are checked last, after clipboard commands, so any name both modules claim
    // goes to the clipboard.
    if (document::is_document_command(name)) {
        document::dispatch_document_command(call);
        return true;
    }
    return false;
}

}
