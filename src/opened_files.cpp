#include "src/opened_files.h"

#include "framework/plugins/deep_link.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/process.h"
#include "src/document/file_io.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace vellora::opened_files {

namespace fs = std::filesystem;

static constexpr char const* main_window = "main";

void OpenedFiles::append(std::vector<std::string> paths) {
    std::lock_guard lock(m_mutex);
    m_paths.insert(m_paths.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
}

std::vector<std::string> OpenedFiles::take() {
    std::vector<std::string> taken;
    std::lock_guard lock(m_mutex);
    taken.swap(m_paths);
    return taken;
}

std::string joined_path(std::string_view cwd, std::string_view argument) {
    return (fs::path(cwd) / fs::path(argument)).lexically_normal().native();
}

static bool is_existing_regular_file(std::string const& path) {
    std::error_code error;
    return fs::is_regular_file(fs::status(path, error)) && !error;
}

std::vector<std::string> collect_existing_files(std::vector<std::string> const& argv, std::string_view cwd) {
    std::vector<std::string> files;
    for (size_t i = 1; i < argv.size(); ++i) {
        auto path = joined_path(cwd, argv[i]);
        if (is_existing_regular_file(path))
            files.push_back(document::io::to_utf8_lossy(path));
    }
    return files;
}

// Queues the paths and announces them; a failed emit is the framework's to drop.
static void queue_and_announce(framework::App& app, std::vector<std::string> files) {
    // The queue is registered by `run` before anything can hand files over; without it the paths are
    // dropped, and the event and the window still follow.
    if (auto const queue = app.state<OpenedFiles>())
        (*queue)->append(std::move(files));
    app.emit_to(main_window, opened_files_event, nullptr);
}

void collect_startup_files(framework::App& app) {
    std::error_code error;
    auto cwd = fs::current_path(error);
    if (error)
        cwd.clear();
    auto const launch = framework::plugins::process::current_launch();
    if (!launch)
        return;
    auto files = collect_existing_files(launch->argv, cwd.native());
    if (files.empty())
        return;
    queue_and_announce(app, std::move(files));
    focus_main_window(app);
}

void on_second_instance(framework::App& app, std::vector<std::string> argv, std::string cwd) {
    // A link among the arguments reaches `on_deep_link` during this call, on this thread.
    framework::plugins::announce_deep_link(app, argv);
    focus_main_window(app);
    auto files = collect_existing_files(argv, cwd);
    if (files.empty())
        return;
    queue_and_announce(app, std::move(files));
    focus_main_window(app);
}

void focus_main_window(framework::App& app) {
    // Each request does nothing when the window is gone, so one that fails cannot stop the next.
    app.unminimize_window(main_window);
    app.show_window(main_window);
    app.focus_window(main_window);
}

void register_deep_link_handler(framework::App& app) {
    app.listen(framework::plugins::deep_link::new_url_event, [&app](framework::Json const& payload) { on_deep_link(app, payload); });
}

bool is_usable_deep_link_payload(framework::Json const& payload) {
    if (!payload.is_array())
        return false;
    for (auto const& link : payload) {
        if (!link.is_string() || !g_uri_is_valid(link.get_ref<std::string const&>().c_str(), G_URI_FLAGS_NONE, nullptr))
            return false;
    }
    return true;
}

void on_deep_link(framework::App& app, framework::Json const& payload) {
    if (is_usable_deep_link_payload(payload))
        focus_main_window(app);
}

}
