// A small application on the framework layer for the GUI tests and the benchmark: the real GTK backend,
// the real access authority of the configuration, and test pages read from the folders given on the
// command line (`--pages <folder>`, repeatable), served from an asset table made at start-up. Its commands let a
// page exercise each path of the layer and read back what the native side saw.
//
// WebKitWebDriver starts it with --automation and drives window "main".

#include "configuration/authority.h"
#include "framework/app.h"
#include "framework/gtk/application.h"
#include "framework/gtk/backend.h"
#include "framework/large_buffer.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace framework = vellora::framework;
using framework::App;
using framework::Call;
using framework::Json;
using vellora::Result;

namespace {

// The pages of the folder as an asset table, compressed the way the build embeds the front-end.
struct PageTable {
    // These hold each file's relative path and MIME text. The entries take them in a second pass,
    // once both vectors are complete.
    std::vector<std::string> paths;
    std::vector<std::string> mimes;
    std::vector<framework::EmbeddedAsset> entries;
    // The compressed files laid end to end. Each entry's offset points at its first byte here.
    std::string blob;
    // The table is built over entries and a pointer into blob. So blob must not change after it is
    // made, and the PageTable must outlive the app that serves from it.
    std::unique_ptr<framework::AssetTable> table;

    // Collects the regular files of every folder, walking into subfolders. Each file is named by
    // its path relative to its folder, with forward slashes. The same relative path in two folders
    // gives two entries.
    explicit PageTable(std::vector<std::filesystem::path> const& folders) {
        std::vector<std::pair<std::string, std::filesystem::path>> files;
        for (auto const& folder : folders)
            for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    files.emplace_back(std::filesystem::relative(entry.path(), folder).generic_string(), entry.path());
        // Directory iteration has no set order. Sorting by path, then by file, makes the table the
        // same on every run.
        std::ranges::sort(files);
        paths.reserve(files.size());
        mimes.reserve(files.size());
        for (auto const& [path, file] : files) {
            std::ifstream stream(file, std::ios::binary);
            std::string const bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            // ZSTD_compressBound gives the largest size the output can take. The string is then
            // cut to the size that ZSTD_compress wrote at level 3.
            std::string compressed(ZSTD_compressBound(bytes.size()), '\0');
            compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), bytes.data(), bytes.size(), 3));
            auto const extension = file.extension().string();
            paths.push_back(path);
            // The MIME type comes from the extension alone; any other extension is served as
            // octet-stream.
            mimes.push_back(extension == ".html" ? "text/html" : extension == ".js" ? "text/javascript" : extension == ".png" ? "image/png" : "application/octet-stream");
            // offset is the blob's size before this file is appended. With files that compress to
            // 40 and 25 bytes, the offsets are 0 and 40.
            entries.push_back({ .path = {}, .mime = {}, .offset = blob.size(), .compressed_size = compressed.size(), .size = bytes.size() });
            blob += compressed;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].path = paths[i];
            entries[i].mime = mimes[i];
        }
        table = std::make_unique<framework::AssetTable>(entries, reinterpret_cast<unsigned char const*>(blob.data()));
    }
};

// What the native side saw, for the pages to read back.
struct Observations {
    // Guards the lists, because additions come from worker tasks (take_pdf_export_document) as
    // well as from the main thread.
    std::mutex mutex;
    Json access = Json::array();
    Json reports = Json::array();
    Json menu_events = Json::array();

    void add(Json& list, Json value) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(value));
    }
    // Returns a copy taken under the lock, so the caller never sees a list halfway through an
    // append.
    Json read(Json const& list) {
        std::lock_guard lock(mutex);
        return list;
    }
};

// Shared by the authority callbacks, handle and the menu handler for the whole run.
Observations observations;
// Set by setup and changed by the set_export_menu_enabled command.
std::shared_ptr<framework::Submenu> export_menu;

// A 2 × 3 red PNG.
std::string tiny_png() {
    static unsigned char const bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02,
        0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36, 0x88, 0x49, 0xd6, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41,
        0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x47, 0x0c, 0x70, 0x04, 0x00, 0x0b, 0x86, 0x01, 0x7d, 0x9b, 0x4f, 0x37,
        0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
    };
    // The static table is copied into a new string on every call.
    return std::string(reinterpret_cast<char const*>(bytes), sizeof bytes);
}

std::string origin_name(vellora::configuration::OriginKind origin) {
    // Any origin kind other than App is logged as other.
    return origin == vellora::configuration::OriginKind::App ? "app" : "other";
}

framework::Authority logging_authority() {
    // Both callbacks return the configuration's decision unchanged. They log the key or command,
    // the window, the origin and whether the call was allowed.
    return {
        .plugin_command = [](std::string_view key, std::string_view window, vellora::configuration::OriginKind origin, std::span<framework::ScopeTarget const> targets) {
            auto result = vellora::configuration::authorize(key, window, origin, targets);
            observations.add(observations.access, { { "key", key }, { "window", window }, { "origin", origin_name(origin) }, { "allowed", bool(result) } });
            return result;
        },
        .app_command = [](std::string_view command, std::string_view window, vellora::configuration::OriginKind origin) {
            auto result = vellora::configuration::authorize_app_command(command, window, origin);
            observations.add(observations.access, { { "key", command }, { "window", window }, { "origin", origin_name(origin) }, { "allowed", bool(result) } });
            return result;
        },
    };
}

// Reads the argument or answers its message; true when the call was answered.
template<typename T>
bool read(Call& call, char const* key, T& into) {
    auto value = call.arguments().required<T>(key);
    if (!value) {
        call.reject(value.error());
        // true tells the caller to stop. So a chain like !read(a) && !read(b) rejects at the first
        // bad key and never answers twice.
        return true;
    }
    into = std::move(*value);
    return false;
}

// Presses and releases a key on window "main" through GTK's own event path, as the display would
// deliver it: the key's hardware code, and the symbol that the keyboard map gives with the modifiers
// (Shift with "bracketright" gives "braceright", as on a real keyboard).
void press_key(App& app, std::string const& key, bool ctrl, bool shift) {
    // If there is no view for main, or the keymap has no key for the name, nothing is sent, and
    // the caller still resolves.
    auto* view = framework::gtk::web_view(app, "main");
    if (!view)
        return;
    // Focus comes first so that the synthesized key reaches the web view.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    // Only the first keymap entry for the symbol is used.
    if (!gdk_keymap_get_entries_for_keyval(keymap, gdk_keyval_from_name(key.c_str()), &entries, &count) || count == 0)
        return;
    auto const state = static_cast<GdkModifierType>((ctrl ? GDK_CONTROL_MASK : 0) | (shift ? GDK_SHIFT_MASK : 0));
    guint keyval = 0;
    // The hardware code and modifiers become the keyval that the event carries.
    gdk_keymap_translate_keyboard_state(keymap, entries[0].keycode, state, entries[0].group, &keyval, nullptr, nullptr, nullptr);
    for (auto const type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
        GdkEvent* event = gdk_event_new(type);
        // The event takes a reference to the toplevel's GDK window, which gdk_event_free releases
        // again.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)))));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
        event->key.group = static_cast<guint8>(entries[0].group);
        // Gives the event the default seat's keyboard as its device, which GTK's key handling
        // looks for.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // Dispatched through GTK's main event handler, so it follows the same path as a key from
        // the display.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(entries);
}

// Visits every menu item of window "main", submenus included.
void each_menu_item(App& app, std::function<void(GtkWidget*)> const& visit_item) {
    auto* view = framework::gtk::web_view(app, "main");
    if (!view)
        return;
    // A recursive std::function that refers to itself by reference. Submenus are not container
    // children of their item, so they are entered through gtk_menu_item_get_submenu.
    std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
        if (GTK_IS_MENU_ITEM(widget)) {
            visit_item(widget);
            if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
                visit(submenu);
        }
        // Menu items are containers too, so their children, such as the label, are walked as well.
        if (GTK_IS_CONTAINER(widget)) {
            // The list is newly allocated and freed after the walk; the widgets in it are not
            // referenced.
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* child = children; child; child = child->next)
                visit(GTK_WIDGET(child->data));
            g_list_free(children);
        }
    };
    // Starts at the toplevel so that every widget of the window is walked, the menu bar included.
    visit(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// Returns true when the command is one of this host's, whether it was answered here or handed to a
// worker. false leaves the call to the framework.
bool handle(Call& call) {
    auto const& command = call.command();
    App& app = call.app();
    if (command == "echo") {
        Json value;
        if (!read(call, "value", value))
            call.resolve(value);
    } else if (command == "add") {
        std::int64_t a = 0, b = 0;
        // Reading stops at the first argument that fails, so b is read only when a was read.
        if (!read(call, "a", a) && !read(call, "b", b))
            call.resolve(a + b);
    } else if (command == "slow_echo") {
        // run_task takes the call to a worker. Returning after a failed read is enough, because
        // read has already rejected.
        app.run_task(std::move(call), [](Call& call) {
            Json value;
            std::int64_t delay = 0;
            if (read(call, "value", value) || read(call, "delayMs", delay))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // onWorker reports whether the task ran off the main thread.
            call.resolve({ { "value", value }, { "onWorker", !call.app().main_queue().on_main_thread() } });
        });
    } else if (command == "bytes_info") {
        app.run_task(std::move(call), [](Call& call) {
            auto const* bytes = std::get_if<framework::RawBytes>(&call.body());
            // A JSON body is refused; only raw bytes are summed.
            if (!bytes)
                return call.reject("The image must be sent as raw bytes.");
            // The sum wraps modulo 2^32. For "abc" it is 97 + 98 + 99 = 294.
            std::uint32_t sum = 0;
            for (unsigned char c : bytes->bytes)
                sum += c;
            // A missing x-label header is reported as an empty string.
            call.resolve({ { "size", bytes->bytes.size() }, { "sum", sum }, { "label", framework::find_header(call.headers(), "x-label").value_or("") } });
        });
    } else if (command == "bytes_of_size") {
        std::int64_t size = 0;
        if (!read(call, "size", size)) {
            // Made as the file reads make theirs, so that the benchmark times the channel, not the
            // faulting in of fresh memory.
            std::string bytes;
            // fill_exactly hands over storage of exactly size bytes. The callback fills it with v
            // and reports success.
            framework::fill_exactly(bytes, static_cast<std::size_t>(size), [&](char* data) {
                std::memset(data, 'v', static_cast<std::size_t>(size));
                return true;
            });
            call.resolve_bytes(std::move(bytes));
        }
    } else if (command == "json_of_size") {
        // A JSON text answer of exactly `size` bytes (at least two): a string of "v".
        std::int64_t size = 0;
        if (!read(call, "size", size))
            call.resolve_json_text("\"" + std::string(static_cast<size_t>(std::max<std::int64_t>(size, 2) - 2), 'v') + "\"");
    } else if (command.find_first_not_of('z') == std::string::npos) {
        // Any number of "z", none too: what arrived, for calls whose command makes the record's tail a
        // given size. A JSON body is {"v": text}.
        auto const header = framework::find_header(call.headers(), "x-large").value_or("").size();
        if (auto const* bytes = std::get_if<framework::RawBytes>(&call.body())) {
            std::uint32_t sum = 0;
            for (unsigned char c : bytes->bytes)
                sum += c;
            call.resolve({ { "size", bytes->bytes.size() }, { "sum", sum }, { "header", header } });
        } else {
            std::string text;
            if (!read(call, "v", text))
                call.resolve({ { "text", text.size() }, { "header", header } });
        }
    } else if (command == "emit_native") {
        std::string event;
        Json payload;
        if (!read(call, "event", event) && !read(call, "payload", payload)) {
            app.emit(event, payload);
            call.resolve(nullptr);
        }
    } else if (command == "emit_from_worker") {
        app.run_task(std::move(call), [](Call& call) {
            std::string event;
            if (read(call, "event", event))
                return;
            // Emitted from the worker thread, with a fixed payload that says so.
            call.app().emit(event, { { "fromWorker", true } });
            call.resolve(nullptr);
        });
    } else if (command == "open_window") {
        std::string label, page;
        if (!read(call, "label", label) && !read(call, "page", page)) {
            // The window is hidden, 400 by 300, has no menu and takes its label as its title.
            auto created = app.create_window({ .label = label, .title = label, .page = page, .width = 400, .height = 300, .visible = false, .menu = false });
            // Answers null on success, or rejects with the creation error.
            call.answer(created ? Result<Json>(nullptr) : vellora::failure(created.error()));
        }
    } else if (command == "close_window") {
        std::string label;
        if (!read(call, "label", label)) {
            // Answers null whether or not a window had that label.
            app.close_window(label);
            call.resolve(nullptr);
        }
    } else if (command == "windows") {
        call.resolve(app.window_labels());
    } else if (command == "observations") {
        // Each list is copied under its own lock, so the three are not read at one instant.
        call.resolve({ { "access", observations.read(observations.access) }, { "reports", observations.read(observations.reports) },
            { "menuEvents", observations.read(observations.menu_events) } });
    } else if (command == "take_pdf_export_document") {
        // Answers late, so that its window can be closed first.
        app.run_task(std::move(call), [](Call& call) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            // Logged before resolving, so a page can see the answer was attempted even after its
            // window is gone.
            observations.add(observations.reports, "answered take_pdf_export_document");
            call.resolve("<p>document</p>");
        });
    } else if (command == "pdf_export_document_rendered") {
        auto report = call.arguments().optional<std::string>("error");
        // An absent or null error is reported as an empty string and a string as itself. Any other
        // type is reported as the argument's failure message. The call resolves null in every
        // case.
        observations.add(observations.reports, report ? Json(report->value_or("")) : Json(report.error()));
        call.resolve(nullptr);
    } else if (command == "press_key") {
        std::string key;
        bool ctrl = false, shift = false;
        // key, ctrl and shift are all required.
        if (!read(call, "key", key) && !read(call, "ctrl", ctrl) && !read(call, "shift", shift)) {
            press_key(app, key, ctrl, shift);
            call.resolve(nullptr);
        }
    } else if (command == "set_export_menu_enabled") {
        bool enabled = false;
        if (!read(call, "enabled", enabled)) {
            // Changes the greyed-out state of the Export to submenu. Its observer fires only on a
            // real change.
            export_menu->set_enabled(enabled);
            call.resolve(nullptr);
        }
    } else if (command == "menu_accelerators") {
        // Each menu item's text with the accelerator that GTK shows beside it ("" for none).
        Json shown = Json::object();
        each_menu_item(app, [&](GtkWidget* item) {
            guint key = 0;
            GdkModifierType modifiers {};
            GList* closures = gtk_widget_list_accel_closures(item);
            // Takes the first visible accelerator bound to one of the item's closures, then stops.
            for (GList* each = closures; each && !key; each = each->next) {
                auto* closure = static_cast<GClosure*>(each->data);
                // The finder matches only this closure's entry, and only when that entry is marked
                // visible.
                GtkAccelKey const* found = gtk_accel_group_find(gtk_accel_group_from_accel_closure(closure),
                    [](GtkAccelKey* accel, GClosure* candidate, gpointer wanted) -> gboolean { return candidate == wanted && (accel->accel_flags & GTK_ACCEL_VISIBLE); }, closure);
                if (found) {
                    key = found->accel_key;
                    modifiers = found->accel_mods;
                }
            }
            g_list_free(closures);
            // Fallback for items whose label shows an accelerator without one being bound, as with
            // the predefined edit items.
            if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); !key && GTK_IS_ACCEL_LABEL(label))
                gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &modifiers);
            // Items with no accelerator get an empty string, allocated so that the g_free below
            // applies to both cases.
            char* name = key ? gtk_accelerator_name(key, modifiers) : g_strdup("");
            char const* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            // Keyed by label text, so of two items with the same label the last one visited is
            // kept.
            shown[text ? text : ""] = name;
            g_free(name);
        });
        call.resolve(shown);
    } else if (command == "export_menu_sensitive") {
        // The greyed-out state as GTK has it: the "Export to" item of the menu bar's "File" menu.
        GtkWidget* found = nullptr;
        each_menu_item(app, [&](GtkWidget* item) {
            // If several items have this label, the last one visited wins.
            if (g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), "Export to") == 0)
                found = item;
        });
        if (found)
            call.resolve(bool(gtk_widget_get_sensitive(found)));
        else
            call.reject("The menu has no \"Export to\" item.");
    } else {
        // Unknown commands are reported as not handled.
        return false;
    }
    return true;
}

Result<void> setup(App& app) {
    using namespace framework;
    auto file = Submenu::create("File");
    // VELLORA_TRY returns the error from setup when an item's accelerator does not parse.
    file->append(VELLORA_TRY(MenuItem::create("test_item", "Test Item", "CmdOrCtrl+Shift+K")));
    // Bound as primary and shift with bracketright; press_key with Shift turns that key into
    // braceright.
    file->append(VELLORA_TRY(MenuItem::create("show_next_tab", "Show Next Tab", "CmdOrCtrl+Shift+]")));
    file->append(Separator {});
    // Created disabled; set_export_menu_enabled turns it on.
    export_menu = Submenu::create("Export to", false);
    export_menu->append(VELLORA_TRY(MenuItem::create("export_pdf", "PDF")));
    file->append(export_menu);
    auto edit = Submenu::create("Edit");
    for (auto kind : { PredefinedKind::Undo, PredefinedKind::Redo, PredefinedKind::Cut, PredefinedKind::Copy, PredefinedKind::Paste, PredefinedKind::SelectAll })
        edit->append(PredefinedItem { kind });
    app.set_menu({ .submenus = { file, edit } });
    // Each activation is logged, then sent to window main as menu-activated with the item's id.
    app.on_menu_event([](App& app, std::string const& id) {
        observations.add(observations.menu_events, id);
        app.emit_to("main", "menu-activated", id);
    });
    return {};
}

}

int main(int argc, char** argv) {
    framework::gtk::RunOptions options;
    std::vector<std::filesystem::path> pages;
    std::string page = "main.html";
    // Unknown arguments are ignored, and so is a value flag given last with no value after it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
        else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            pages.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
            page = argv[++i];
        else if (std::strcmp(argv[i], "--call-limit") == 0 && i + 1 < argc)
            options.channel_limits.call = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--answer-limit") == 0 && i + 1 < argc)
            options.channel_limits.answer = std::strtoull(argv[++i], nullptr, 10);
    }
    // At least one --pages folder is required; without one, usage is printed and the exit code is
    // 2.
    if (pages.empty()) {
        std::fprintf(stderr, "usage: framework_test_host --pages <folder> [--page main.html] [--call-limit N] [--answer-limit N] [--automation]\n");
        return 2;
    }
    // The built-in capability must compile before anything runs. On failure its message is printed
    // and the exit code is 101.
    if (auto compiled = vellora::configuration::compile_built_in_capability(); !compiled) {
        std::fprintf(stderr, "%s\n", compiled.error().c_str());
        return 101;
    }
    // Lives in main's frame until run returns, so the asset table stays valid while the app serves
    // pages.
    PageTable const table(pages);

    framework::AppBuilder builder;
    builder.authority(logging_authority()).invoke_handler(handle).setup(setup);
    // Requests of this scheme are answered on a blocking worker. Only /tiny.png exists; any other
    // path gets 404.
    builder.register_asynchronous_uri_scheme_protocol("vellora-test-image", [](framework::SchemeContext const& context, framework::SchemeRequest request, framework::SchemeResponder responder) {
        // Answered from a worker, as the image scheme of the documents is.
        context.app.spawn_blocking([path = request.path, responder = std::move(responder), &app = context.app]() mutable {
            bool const worker = !app.main_queue().on_main_thread();
            if (path != "/tiny.png")
                return responder.respond({ .status = 404, .headers = { { "Access-Control-Allow-Origin", "*" } } });
            // Allow-Origin * lets pages of the app origin fetch the image. Expose-Headers lets
            // their script read x-answered-on-worker.
            responder.respond({ .status = 200, .content_type = "image/png",
                .headers = { { "Access-Control-Allow-Origin", "*" }, { "Access-Control-Expose-Headers", "x-answered-on-worker" }, { "x-answered-on-worker", worker ? "yes" : "no" } },
                .body = tiny_png() });
        });
    });
    // One window, main, showing the page chosen on the command line at 900 by 600, served from the
    // table.
    framework::AppConfig config {
        .product_name = "Vellora",
        .version = "1.0.3",
        .identifier = "com.vellora.app.test",
        .windows = { { .label = "main", .title = "Framework test", .page = page, .width = 900, .height = 600 } },
        .assets = table.table.get(),
    };
    // The process exits with the GTK run's return value.
    return framework::gtk::run(std::move(builder), std::move(config), {}, options);
}
