/*
 * Opens addresses and files with the desktop's default handlers through GIO, and shows files in
 * the file manager; the "opener" plugin exposes these as three commands. open_url hands the
 * address straight to launch, while open_path first checks that the file exists and turns the path
 * into a file URI. reveal_item_in_dir also checks the path, moves the call into a shared pointer
 * and asks the session bus's FileManager1 service to show the item without blocking. When there is
 * no bus, or the bus call fails, it falls back to reveal_folder, which launches the parent folder.
 * The call is answered from whichever of these paths ends the reveal.
 */
#include "framework/gtk/plugins/opener.h"
#include "framework/gtk/plugins/plugins.h"

#include "framework/plugins/command.h"
#include "framework/plugins/support.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>
#include <sys/stat.h>

namespace vellora::framework::gtk::plugins {

namespace {

// Lets a unique_ptr free a GError, so every return path releases the error that GIO filled in.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The display's launch context when there is a display, so the launched program starts on it and may
// take the focus; none otherwise (tests without one).
std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> launch_context() {
    GdkDisplay* display = gdk_display_get_default();
    return { display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr, &g_object_unref };
}

Result<void> launch(std::string const& uri, std::string const& named) {
    auto context = launch_context();
    GError* raw = nullptr;
    // GIO sets raw only on failure. It is wrapped right after the call so that it is freed on
    // every path, and the fallback text covers a failure that comes without an error.
    bool const launched = g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw);
    GErrorPtr error(raw);
    if (!launched)
        return failure("Failed to open \"" + named + "\": " + (error ? error->message : "no program handles it."));
    return {};
}

// Only an absolute path converts. For "docs/a.pdf", g_filename_to_uri fails and the message reads
// "Failed to open \"docs/a.pdf\": " followed by GLib's reason.
Result<std::string> file_uri(std::string const& path) {
    GError* raw = nullptr;
    std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, &raw), &g_free);
    GErrorPtr error(raw);
    if (!uri)
        return failure("Failed to open \"" + path + "\": " + (error ? error->message : "it is not an absolute path."));
    return std::string(uri.get());
}

// stat also succeeds for folders, so only a missing or unreachable path fails here; errno and the
// action ("open" or "reveal") go to path_failure to build the message.
Result<void> require_existing(std::string const& path, char const* action) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return failure(framework::plugins::path_failure(action, path, errno));
    return {};
}

// Carries the call and the path across the asynchronous bus call; ownership passes to the callback
// as a raw pointer.
struct PendingReveal {
    std::shared_ptr<Call> call;
    std::string path;
};

// Opens the item's folder, where no file manager on the session bus could show the item itself.
void reveal_folder(std::unique_ptr<PendingReveal> pending) {
    auto const folder = file_uri(opener::folder_to_reveal(pending->path));
    // A failed URI conversion is carried on as a failure, so one "Failed to reveal" message covers
    // both steps.
    auto const opened = folder ? launch(*folder, pending->path) : Result<void>(failure(folder.error()));
    if (!opened)
        return pending->call->reject("Failed to reveal \"" + pending->path + "\": " + opened.error());
    pending->call->resolve(nullptr);
}

// Shows the item selected in the file manager (the freedesktop.org FileManager1 interface), or opens its
// folder. Answers the call when done; the bus call does not hold up the main loop.
void reveal(std::shared_ptr<Call> call, std::string path) {
    auto const uri = file_uri(path);
    if (!uri)
        return call->reject(uri.error());
    auto pending = std::make_unique<PendingReveal>(PendingReveal { std::move(call), std::move(path) });
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    GErrorPtr error(raw);
    if (!bus)
        return reveal_folder(std::move(pending));
    // The "^as" format takes a null-terminated string array; the trailing "s" is the startup id,
    // left empty.
    char const* uris[] = { uri->c_str(), nullptr };
    // Waits at most 5000 ms for the file manager; a timeout comes back as an error and leads to
    // the folder fallback.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the object released below, so the PendingReveal is deleted when the
            // callback returns on either path.
            std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
            GError* raw = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
            GErrorPtr error(raw);
            if (!reply)
                return reveal_folder(std::move(pending));
            g_variant_unref(reply);
            pending->call->resolve(nullptr);
        },
        pending.release());
    // Drops the reference from g_bus_get_sync once the call is queued.
    g_object_unref(bus);
}

}

namespace opener {

Result<void> open_url(std::string const& url) {
    return launch(url, url);
}

Result<void> open_path(std::string const& path) {
    VELLORA_TRY(require_existing(path, "open"));
    return launch(VELLORA_TRY(file_uri(path)), path);
}

// Examples: "/home/a/docs/" trims to "/home/a/docs", whose last slash is at 7, giving "/home/a";
// "/a" gives "/" because its slash is at 0; "/" and "///" give "/"; a name without a slash, such
// as "a.pdf", comes back unchanged.
std::string folder_to_reveal(std::string const& path) {
    auto trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto const slash = trimmed.rfind('/');
    if (slash == std::string::npos || trimmed == "/")
        return trimmed;
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

}

Plugin opener_plugin() {
    using framework::plugins::json_command;
    Plugin plugin { .name = "opener" };
    // The second function gives the URL as the target that the capability's URL scope is checked
    // against.
    plugin.commands.push_back(json_command("open_url", Execution::Inline, [](Call& call) -> Result<Json> {
        VELLORA_TRY(opener::open_url(VELLORA_TRY(call.arguments().required<std::string>("url"))));
        return Json(nullptr);
    }, [](Call const& call) -> Result<std::vector<ScopeTarget>> {
        return std::vector<ScopeTarget> { { ScopeTarget::Kind::Url, VELLORA_TRY(call.arguments().required<std::string>("url")) } };
    }));
    plugin.commands.push_back(json_command("open_path", Execution::Inline, [](Call& call) -> Result<Json> {
        VELLORA_TRY(opener::open_path(VELLORA_TRY(call.arguments().required<std::string>("path"))));
        return Json(nullptr);
    }, framework::plugins::path_arguments({ "path" })));
    // Not scope-checked: the opener's scopes name what it may open, not the folders it may show.
    plugin.commands.push_back(PluginCommand { .name = "reveal_item_in_dir", .execution = Execution::Inline, .run = [](Call& call) {
        auto const path = call.arguments().required<std::string>("path");
        if (!path)
            return call.reject(path.error());
        if (auto const found = require_existing(*path, "reveal"); !found)
            return call.reject(found.error());
        reveal(std::make_shared<Call>(std::move(call)), *path);
    } });
    return plugin;
}

}
