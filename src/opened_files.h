#pragma once

// Files the program is asked to open from outside: the paths on the command line of the first launch and
// of every later launch that the single-instance plugin hands over. They are queued in `OpenedFiles`
// and announced to window "main" with "opened-files"; the page takes them with `take_opened_files`.
// A later launch and a link of the program's URL scheme also bring window "main" forward; links are not
// acted on otherwise. Everything here runs on the main thread, except the queue's own methods.

#include "framework/app.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::opened_files {

// Managed state: the queued paths in arrival order. No bound and no removal of duplicates: a file handed
// over twice is listed twice.
class OpenedFiles {
public:
    OpenedFiles() = default;
    // Moved once, into the state registry, before any other thread can see it: no lock is needed.
    OpenedFiles(OpenedFiles&& other) noexcept
        : m_paths(std::move(other.m_paths)) { }
    OpenedFiles& operator=(OpenedFiles&&) = delete;

    void append(std::vector<std::string> paths);
    // Everything queued, in queue order; the queue is empty afterwards.
    std::vector<std::string> take();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

// The event that says the queue has grown; its payload is null.
inline constexpr char const* opened_files_event = "opened-files";

// The path an argument of a launch stands for: joined to that launch's working folder (an absolute
// argument stands for itself; with an empty folder a relative one stays relative) and normalised
// lexically, with no "." or ".." segments and no doubled separators. So one file named in different
// spellings, or from the command line and from the explorer, is one path text and one document key.
// ".." is removed by the text alone: "link/.." is the folder that holds "link", as the explorer and
// the page's path helpers name it too.
std::string joined_path(std::string_view cwd, std::string_view argument);

// The launch's arguments that name an existing regular file (symbolic links followed), as their joined
// paths converted to UTF-8 text (what is not UTF-8 becomes U+FFFD), in argument order. The first
// argument, the program's own path, is skipped; missing paths, folders, other kinds of file and paths
// that cannot be examined are dropped without a message.
std::vector<std::string> collect_existing_files(std::vector<std::string> const& argv, std::string_view cwd);

// At start-up: queues the files named on the program's own command line, announces them and brings
// window "main" forward. With no such file it does nothing.
void collect_startup_files(framework::App& app);

// The running instance's handler of a later launch: hands its arguments to the deep-link plugin, brings
// window "main" forward, and queues and announces the files among the arguments, bringing the window
// forward once more when there were any.
void on_second_instance(framework::App& app, std::vector<std::string> argv, std::string cwd);

// Un-minimises, shows and focuses window "main"; without one it does nothing.
void focus_main_window(framework::App& app);

// Subscribes `on_deep_link` to the deep-link plugin's event for the rest of the process's life.
void register_deep_link_handler(framework::App& app);

// Whether a "deep-link://new-url" payload can be used: an array of absolute URL texts (it may be empty).
bool is_usable_deep_link_payload(framework::Json const& payload);

// One "deep-link://new-url" event: a usable payload brings window "main" forward; anything else is
// ignored. The links themselves are not opened, stored or passed on.
void on_deep_link(framework::App& app, framework::Json const& payload);

}
