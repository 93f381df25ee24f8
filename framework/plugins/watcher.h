#pragma once

// The file-system plugin's watcher: recursive on request, with changes gathered into batches by a
// debounce delay. All watchers of the process share one inotify instance and one thread.

#include "framework/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellora::framework::plugins::fs {

enum class WatchEventKind { Any, Create, Modify, Remove, Other };

// The page's name of a kind: "any", "create", "modify", "remove", "other".
char const* watch_event_kind_name(WatchEventKind kind);

// One batch of changes: each changed path once, in the order first seen. The kind is the batch's
// common kind, or Any when it mixes kinds (a rename is a Remove of the old path and a Create of the
// new one, so it comes as Any with both paths).
struct WatchEvent {
    WatchEventKind kind { WatchEventKind::Any };
    std::vector<std::string> paths;
};

struct WatchOptions {
    // Also watch every folder below the watched ones, including folders made or moved in later.
    bool recursive { false };
    // Changes seen within this time of a batch's first change are reported with it; zero reports each
    // read of the kernel's queue as it comes.
    std::chrono::milliseconds delay { 0 };
};

class Watcher {
public:
    using Callback = std::function<void(WatchEvent)>;

    // Starts watching. A changed path is reported as the watched path was given, joined with the
    // changed entry's path below it, so the page recognises its own names. Links inside a watched
    // folder are not followed. The callback runs on the watchers' thread and must neither create nor
    // destroy a watcher. Fails with "Failed to watch \"<path>\": <the system's text>".
    static Result<std::unique_ptr<Watcher>> create(std::vector<std::string> paths, WatchOptions options, Callback callback);

    // Stops watching; no callback runs after the destructor has returned.
    ~Watcher();

    Watcher(Watcher const&) = delete;
    Watcher& operator=(Watcher const&) = delete;

    struct State;

private:
    explicit Watcher(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}
