#include "framework/plugins/watcher.h"

#include "framework/plugins/support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>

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

namespace {

// One inotify instance and one thread for every watcher of the process: a user has only a few instances
// (128 by default), and other programs need theirs. A folder watched by several watchers has one watch
// descriptor, shared and counted. Everything runs under the hub's lock, callbacks included, so a watcher
// that is destroyed sees no callback after that.
class Hub {
public:
    // The hub, started on first use; a failure to start is answered as the errno value and tried again
    // next time.
    static std::variant<Hub*, int> get() {
        static std::mutex mutex;
        static Hub* hub = nullptr;
        std::lock_guard lock(mutex);
        if (!hub) {
            UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            if (!inotify)
                return errno;
            // It serves the process until it ends.
            hub = new Hub(std::move(inotify));
        }
        return hub;
    }

    std::mutex mutex;

    // The watch descriptor, or the errno value negated. Called with the lock held.
    int add(Watcher::State& user, std::string const& path, uint32_t flags);
    // Called with the lock held.
    void release(Watcher::State& user, int descriptor);
    void attach(Watcher::State& user) { m_users.insert(&user); }
    void detach(Watcher::State& user);

private:
    explicit Hub(UniqueFd inotify)
        : m_inotify(std::move(inotify)) {
        std::thread([this] { run(); }).detach();
    }
    void run();
    void dispatch(inotify_event const& event);

    UniqueFd m_inotify;
    std::set<Watcher::State*> m_users;
    std::map<int, std::vector<Watcher::State*>> m_descriptors;
};

}

struct Watcher::State {
    Hub* hub { nullptr };
    WatchOptions options;
    Callback callback;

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
        int const descriptor = hub->add(*this, path, change_mask | extra);
        if (descriptor < 0)
            return descriptor;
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
                hub->release(*this, it->first);
                it = watched.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Changes were lost: name every watched root, so the page looks again.
    void overflowed() {
        for (int root : roots)
            if (auto it = watched.find(root); it != watched.end())
                note(it->second, WatchEventKind::Other);
    }

    // The kernel dropped the watch (its folder is gone).
    void ignored(int descriptor) {
        roots.erase(descriptor);
        watched.erase(descriptor);
    }

    void handle(inotify_event const& event) {
        auto const it = watched.find(event.wd);
        if (it == watched.end())
            return;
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

    // After a read of the kernel's queue: reports now, or once the delay has passed.
    void read_done() {
        if (options.delay.count() == 0)
            flush();
        else if (!pending.empty() && !deadline)
            deadline = std::chrono::steady_clock::now() + options.delay;
    }
};

int Hub::add(Watcher::State& user, std::string const& path, uint32_t flags) {
    int const descriptor = ::inotify_add_watch(m_inotify.get(), path.c_str(), flags);
    if (descriptor < 0)
        return -errno;
    auto& users = m_descriptors[descriptor];
    if (std::ranges::find(users, &user) == users.end())
        users.push_back(&user);
    return descriptor;
}

void Hub::release(Watcher::State& user, int descriptor) {
    auto const found = m_descriptors.find(descriptor);
    if (found == m_descriptors.end())
        return;
    std::erase(found->second, &user);
    if (found->second.empty()) {
        ::inotify_rm_watch(m_inotify.get(), descriptor);
        m_descriptors.erase(found);
    }
}

void Hub::detach(Watcher::State& user) {
    for (auto const& [descriptor, _] : user.watched)
        release(user, descriptor);
    m_users.erase(&user);
}

void Hub::dispatch(inotify_event const& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        for (auto* user : m_users)
            user->overflowed();
        return;
    }
    auto const found = m_descriptors.find(event.wd);
    if (found == m_descriptors.end())
        return;
    if (event.mask & IN_IGNORED) {
        for (auto* user : found->second)
            user->ignored(event.wd);
        m_descriptors.erase(found);
        return;
    }
    // A user's handling may add or drop watches, its own only.
    auto const users = found->second;
    for (auto* user : users)
        user->handle(event);
}

void Hub::run() {
    alignas(inotify_event) static char buffer[64 * 1024];
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex);
            auto const now = std::chrono::steady_clock::now();
            for (auto* user : m_users)
                if (user->deadline) {
                    auto const left = std::chrono::ceil<std::chrono::milliseconds>(*user->deadline - now).count();
                    int const wait = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, 3'600'000));
                    timeout = timeout < 0 ? wait : std::min(timeout, wait);
                }
        }
        pollfd descriptor { m_inotify.get(), POLLIN, 0 };
        if (::poll(&descriptor, 1, timeout) < 0 && errno != EINTR)
            return;
        std::lock_guard lock(mutex);
        if (descriptor.revents & POLLIN) {
            for (;;) {
                ssize_t const count = ::read(m_inotify.get(), buffer, sizeof buffer);
                if (count <= 0)
                    break;  // EAGAIN: the queue is drained
                for (char const* cursor = buffer; cursor < buffer + count;) {
                    auto const* event = reinterpret_cast<inotify_event const*>(cursor);
                    dispatch(*event);
                    cursor += sizeof(inotify_event) + event->len;
                }
            }
            for (auto* user : m_users)
                user->read_done();
        }
        auto const now = std::chrono::steady_clock::now();
        for (auto* user : m_users)
            if (user->deadline && now >= *user->deadline)
                user->flush();
    }
}

Result<std::unique_ptr<Watcher>> Watcher::create(std::vector<std::string> paths, WatchOptions options, Callback callback) {
    auto hub = Hub::get();
    if (auto const* error = std::get_if<int>(&hub))
        return failure(path_failure("watch", paths.empty() ? std::string() : paths.front(), *error));
    auto state = std::make_unique<State>();
    state->hub = std::get<Hub*>(hub);
    state->options = options;
    state->callback = std::move(callback);

    std::lock_guard lock(state->hub->mutex);
    state->hub->attach(*state);
    // Whatever fails below leaves no watch behind.
    auto const fail = [&](std::string message) -> Result<std::unique_ptr<Watcher>> {
        state->hub->detach(*state);
        return failure(std::move(message));
    };
    for (auto const& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0)
            return fail(path_failure("watch", path, errno));
        // The watched path itself may be a link: it is followed, since the page named it.
        int const root = state->add_watch(path, 0);
        if (root < 0)
            return fail(path_failure("watch", path, -root));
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
    return std::unique_ptr<Watcher>(new Watcher(std::move(state)));
}

Watcher::Watcher(std::unique_ptr<State> state)
    : m_state(std::move(state)) { }

Watcher::~Watcher() {
    std::lock_guard lock(m_state->hub->mutex);
    m_state->hub->detach(*m_state);
}

}
