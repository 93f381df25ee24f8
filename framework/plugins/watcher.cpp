#include "framework/plugins/watcher.h"

#include "framework/plugins/support.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vellora::framework::plugins::fs {

char const* watch_event_kind_name(WatchEventKind kind) {
    switch (kind) {
    case WatchEventKind::Any:
        return "any";
    case WatchEventKind::Create:
        return "create";
    case WatchEventKind::Modify:
        return "modify";
    case WatchEventKind::Remove:
        return "remove";
    case WatchEventKind::Other:
        return "other";
    }
    return "other";
}

static constexpr uint32_t change_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;

static std::string join(std::string const& folder, std::string_view name) {
    if (name.empty())
        return folder;
    if (!folder.empty() && folder.back() == '/')
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

static bool is_below_or_same(std::string const& path, std::string const& folder) {
    if (path == folder)
        return true;
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return path.starts_with(prefix);
}

static bool is_real_directory(std::string const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

struct Watcher::State {
    WatchOptions options;
    Callback callback;
    UniqueFd inotify;
    UniqueFd stop;
    std::thread thread;

    // Each watched folder (or file) by its watch descriptor, under the name the page knows it by.
    std::map<int, std::string> watched;
    std::set<int> roots;

    std::vector<std::pair<std::string, WatchEventKind>> pending;
    std::set<std::string> pending_paths;
    std::optional<std::chrono::steady_clock::time_point> deadline;

    void note(std::string path, WatchEventKind kind) {
        if (pending_paths.insert(path).second)
            pending.emplace_back(std::move(path), kind);
        else
            for (auto& [seen, seen_kind] : pending)
                if (seen == path && seen_kind != kind)
                    seen_kind = WatchEventKind::Any;
    }

    // The watch descriptor, or the errno value negated.
    int add_watch(std::string const& path, uint32_t extra) {
        int const descriptor = ::inotify_add_watch(inotify.get(), path.c_str(), change_mask | extra);
        if (descriptor < 0)
            return -errno;
        // The same folder reached twice (a root given twice) keeps its first name.
        watched.emplace(descriptor, path);
        return descriptor;
    }

    // Watches a folder and every folder below it. Entries that are already inside a folder that has
    // just been made were made after the page could see it, so they are reported as made.
    void add_tree(std::string const& folder, bool report_contents) {
        if (int const added = add_watch(folder, IN_ONLYDIR | IN_DONT_FOLLOW); added < 0) {
            // The folder may be gone again already; anything else leaves this part of the tree unwatched.
            if (added != -ENOENT && added != -ENOTDIR)
                std::fprintf(stderr, "%s\n", path_failure("watch", folder, -added).c_str());
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
        if (!directory)
            return;
        while (dirent const* entry = ::readdir(directory.get())) {
            std::string_view const name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            auto const path = join(folder, name);
            if (report_contents)
                note(path, WatchEventKind::Create);
            if (is_real_directory(path))
                add_tree(path, report_contents);
        }
    }

    void forget_tree(std::string const& folder) {
        for (auto it = watched.begin(); it != watched.end();) {
            if (!roots.contains(it->first) && is_below_or_same(it->second, folder)) {
                ::inotify_rm_watch(inotify.get(), it->first);
                it = watched.erase(it);
            } else {
                ++it;
            }
        }
    }

    void handle(inotify_event const& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Changes were lost: name every watched root, so the page looks again.
            for (int root : roots)
                if (auto it = watched.find(root); it != watched.end())
                    note(it->second, WatchEventKind::Other);
            return;
        }
        auto const it = watched.find(event.wd);
        if (it == watched.end())
            return;
        if (event.mask & IN_IGNORED) {
            roots.erase(event.wd);
            watched.erase(it);
            return;
        }
        bool const is_root = roots.contains(event.wd);
        std::string_view const name = event.len > 0 ? std::string_view(event.name) : std::string_view();
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && !is_root)
            return;  // the parent folder reports it under the entry's name
        auto const path = join(it->second, name);
        bool const is_directory = event.mask & IN_ISDIR;

        WatchEventKind kind = WatchEventKind::Other;
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            kind = WatchEventKind::Create;
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF))
            kind = WatchEventKind::Remove;
        else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB))
            kind = WatchEventKind::Modify;
        note(path, kind);

        if (!options.recursive || !is_directory)
            return;
        if (event.mask & IN_MOVED_FROM)
            forget_tree(path);
        else if (event.mask & IN_CREATE)
            add_tree(path, true);
        else if (event.mask & IN_MOVED_TO)
            add_tree(path, false);  // a folder moved in brings its entries along; they were not made
    }

    void read_events() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t const count = ::read(inotify.get(), buffer, sizeof buffer);
            if (count <= 0)
                return;  // EAGAIN: the queue is drained
            for (char const* cursor = buffer; cursor < buffer + count;) {
                auto const* event = reinterpret_cast<inotify_event const*>(cursor);
                handle(*event);
                cursor += sizeof(inotify_event) + event->len;
            }
        }
    }

    void flush() {
        deadline.reset();
        if (pending.empty())
            return;
        WatchEvent event;
        event.kind = pending.front().second;
        for (auto& [path, kind] : pending) {
            if (kind != event.kind)
                event.kind = WatchEventKind::Any;
            event.paths.push_back(std::move(path));
        }
        pending.clear();
        pending_paths.clear();
        callback(std::move(event));
    }

    void run() {
        for (;;) {
            int timeout = -1;
            if (deadline) {
                auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
            pollfd descriptors[2] = { { stop.get(), POLLIN, 0 }, { inotify.get(), POLLIN, 0 } };
            if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR)
                return;
            if (descriptors[0].revents)
                return;
            if (descriptors[1].revents & POLLIN) {
                read_events();
                if (options.delay.count() == 0)
                    flush();
                else if (!pending.empty() && !deadline)
                    deadline = std::chrono::steady_clock::now() + options.delay;
            }
            if (deadline && std::chrono::steady_clock::now() >= *deadline)
                flush();
        }
    }
};

Result<std::unique_ptr<Watcher>> Watcher::create(std::vector<std::string> paths, WatchOptions options, Callback callback) {
    auto state = std::make_unique<State>();
    state->options = options;
    state->callback = std::move(callback);
    state->inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    state->stop = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->inotify || !state->stop)
        return failure(path_failure("watch", paths.empty() ? std::string() : paths.front(), errno));

    for (auto const& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0)
            return failure(path_failure("watch", path, errno));
        // The watched path itself may be a link: it is followed, since the page named it.
        int const root = state->add_watch(path, 0);
        if (root < 0)
            return failure(path_failure("watch", path, -root));
        state->roots.insert(root);
        if (options.recursive && S_ISDIR(status.st_mode)) {
            std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), &::closedir);
            while (directory) {
                dirent const* entry = ::readdir(directory.get());
                if (!entry)
                    break;
                std::string_view const name = entry->d_name;
                if (name != "." && name != ".." && is_real_directory(join(path, name)))
                    state->add_tree(join(path, name), false);
            }
        }
    }

    auto* raw = state.get();
    state->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<Watcher>(new Watcher(std::move(state)));
}

Watcher::Watcher(std::unique_ptr<State> state)
    : m_state(std::move(state)) { }

Watcher::~Watcher() {
    uint64_t const one = 1;
    [[maybe_unused]] auto const written = ::write(m_state->stop.get(), &one, sizeof one);
    if (m_state->thread.joinable())
        m_state->thread.join();
}

}
