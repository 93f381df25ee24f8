/*
 * Exposes file-system commands to pages: each command reads its arguments (or, for write_file, a
 * raw body plus headers), calls the fs functions on a worker task and turns their result into
 * JSON, raw bytes or null, and each declares which argument values are its scope targets. Watching
 * is the one stateful part: a shared Watchers registry keeps each live watcher under a numeric id
 * with the label of the window that started it. A per-window page counter lets a watcher finished
 * after its page was replaced be dropped. The on_page_gone and on_exit hooks stop the watchers of
 * a replaced page or of every window.
 */
#include "framework/plugins/command.h"
#include "framework/plugins/fs.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/watcher.h"

#include "framework/uri_scheme.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vellora::framework::plugins {

namespace {

// The running watchers, by the id the page got for them, with the window that started each. Each
// window's page may keep a bounded number, and a page's watchers stop when it is replaced.
class Watchers {
public:
    // The cap that room enforces: once a window keeps 64 watchers, its 65th watch call fails.
    static constexpr std::size_t per_window = 64;

    // The window's current page, to be handed back to `add`. Main thread.
    std::uint64_t page_of(std::string const& owner) {
        std::lock_guard lock(m_mutex);
        // operator[] creates an entry of 0 for a window seen for the first time, so its first page
        // is page 0; page_gone bumps the number, and add compares against the value taken here.
        return m_pages[owner];
    }

    // Whether the window may start another watcher.
    Result<void> check_room(std::string const& owner) {
        // Lets watch fail before it builds a watcher; add checks again under the lock because
        // another task may have filled the window meanwhile.
        std::lock_guard lock(m_mutex);
        return room(owner);
    }

    // Keeps the watcher of the page `page` of the window, unless that page is gone or has no room left.
    Result<std::uint64_t> add(std::string const& owner, std::uint64_t page, std::unique_ptr<fs::Watcher> watcher) {
        std::unique_lock lock(m_mutex);
        // Failure is the default, and it stands when the page counter has moved on since page_of,
        // meaning the page was replaced while the watcher was being made.
        Result<std::uint64_t> result = failure("The page that asked for the watcher is gone.");
        if (m_pages[owner] == page) {
            if (auto const checked = room(owner); !checked) {
                result = failure(checked.error());
            } else {
                // Ids start at 1 and only grow, so a stale id from an earlier page does not match
                // a newer watcher.
                auto const id = ++m_last_id;
                m_watchers.emplace(id, Entry { owner, std::move(watcher) });
                result = id;
            }
        }
        lock.unlock();
        return result;  // a watcher not kept stops here, outside the lock
    }

    // Stops the watcher; false when that window has none of this id.
    bool remove(std::uint64_t id, std::string const& owner) {
        std::unique_ptr<fs::Watcher> stopped;
        {
            std::lock_guard lock(m_mutex);
            auto const found = m_watchers.find(id);
            // The owner check keeps one window from stopping another window's watcher; an unknown
            // id and a foreign id both answer false.
            if (found == m_watchers.end() || found->second.owner != owner)
                return false;
            // Moved into `stopped`, which outlives the locked block, so the watcher is destroyed
            // only after the mutex is released.
            stopped = std::move(found->second.watcher);
            m_watchers.erase(found);
        }
        return true;  // the watcher stops here, outside the lock
    }

    // The window's page was replaced or its window is gone. Main thread.
    void page_gone(std::string const& owner) {
        // Declared before the lock guard, so it is destroyed after the guard and the removed
        // watchers stop once the mutex is free.
        std::vector<std::unique_ptr<fs::Watcher>> stopped;
        std::lock_guard lock(m_mutex);
        // Bumping the page counter makes any add still in flight for the old page fail, since that
        // add carries the previous number.
        ++m_pages[owner];
        for (auto it = m_watchers.begin(); it != m_watchers.end();) {
            if (it->second.owner == owner) {
                stopped.push_back(std::move(it->second.watcher));
                it = m_watchers.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Empties the registry at exit; the swapped-out map is destroyed after the inner block ends,
    // so every watcher stops outside the lock.
    void clear() {
        std::map<std::uint64_t, Entry> stopped;
        {
            std::lock_guard lock(m_mutex);
            stopped.swap(m_watchers);
        }
    }

private:
    // Counts the window's entries with a full scan; callers must already hold m_mutex.
    Result<void> room(std::string const& owner) const {
        auto const kept = std::ranges::count_if(m_watchers, [&](auto const& entry) { return entry.second.owner == owner; });
        if (std::size_t(kept) >= per_window)
            return failure("Too many watchers: a window may keep " + std::to_string(per_window) + " at a time.");
        return {};
    }

    struct Entry {
        std::string owner;
        std::unique_ptr<fs::Watcher> watcher;
    };
    std::mutex m_mutex;
    std::map<std::uint64_t, Entry> m_watchers;
    // The current page number per window label; entries stay after their page is gone, so the
    // count keeps rising.
    std::map<std::string, std::uint64_t> m_pages;
    std::uint64_t m_last_id { 0 };
};

Result<std::string> text_argument(Call const& call, std::string_view key) {
    return call.arguments().required<std::string>(key);
}

// Reads a boolean member of the call's `options` object; when option_member yields no value, the
// fallback is used.
Result<bool> boolean_option(Call const& call, std::string_view member, bool fallback) {
    auto const value = VELLORA_TRY(option_member(call, "options", member, Json::value_t::boolean));
    return value ? value->get<bool>() : fallback;
}

// Used by write_text_file; write_file reads the same two flags, with the same defaults, from its
// options header instead.
Result<fs::WriteOptions> write_options(Call const& call) {
    return fs::WriteOptions { .append = VELLORA_TRY(boolean_option(call, "append", false)), .create = VELLORA_TRY(boolean_option(call, "create", true)) };
}

fs::Recursive recursion(bool recursive) {
    return recursive ? fs::Recursive::Yes : fs::Recursive::No;
}

// Headers carry the path percent-encoded; a missing header fails, otherwise the decoded text is
// returned.
Result<std::string> required_header(Call const& call, std::string_view name) {
    auto const value = find_header(call.headers(), name);
    if (!value)
        return failure("The " + std::string(name) + " header is missing.");
    return percent_decode(*value);
}

// Timestamps the platform did not report become JSON null rather than 0, so a page can tell them
// apart.
Json file_info_json(fs::FileInfo const& info) {
    auto const time = [](std::optional<std::int64_t> value) { return value ? Json(*value) : Json(nullptr); };
    return {
        { "isFile", info.is_file },
        { "isDirectory", info.is_directory },
        { "isSymlink", info.is_symlink },
        { "size", info.size },
        { "mtime", time(info.mtime) },
        { "atime", time(info.atime) },
        { "birthtime", time(info.birthtime) },
        { "readonly", info.readonly },
    };
}

// Turns a void result into the JSON null that success answers with, passing the error text on
// unchanged.
Result<Json> done(Result<void> result) {
    if (!result)
        return failure(result.error());
    return Json(nullptr);
}

}

Plugin fs_plugin() {
    auto watchers = std::make_shared<Watchers>();
    auto const path = path_arguments({ "path" });
    Plugin plugin { .name = "fs" };

    // Each entry is reduced to its name and three type flags; the list keeps the order
    // fs::read_dir gave.
    plugin.commands.push_back(json_command("read_dir", Execution::Task, [](Call& call) -> Result<Json> {
        auto entries = VELLORA_TRY(fs::read_dir(VELLORA_TRY(text_argument(call, "path"))));
        Json list = Json::array();
        for (auto const& entry : entries)
            list.push_back({ { "name", entry.name }, { "isDirectory", entry.is_directory }, { "isFile", entry.is_file }, { "isSymlink", entry.is_symlink } });
        return list;
    }, path));

    // The bytes travel as a raw body, not as a JSON list of numbers.
    PluginCommand read_file { .name = "read_file", .execution = Execution::Task };
    // Built by hand rather than with json_command because it answers with resolve_bytes; each
    // failure rejects the call and returns at once.
    read_file.run = [](Call& call) {
        auto const path = text_argument(call, "path");
        if (!path)
            return call.reject(path.error());
        auto bytes = fs::read_file(*path);
        if (!bytes)
            return call.reject(bytes.error());
        call.resolve_bytes(std::move(*bytes));
    };
    read_file.scope_targets = path;
    plugin.commands.push_back(std::move(read_file));

    plugin.commands.push_back(json_command("read_text_file", Execution::Task, [](Call& call) -> Result<Json> {
        return Json(VELLORA_TRY(fs::read_text_file(VELLORA_TRY(text_argument(call, "path")))));
    }, path));

    // Sent as raw bytes, with the path (percent-encoded) and the options (JSON) in headers.
    plugin.commands.push_back(json_command("write_file", Execution::Task, [](Call& call) -> Result<Json> {
        // A JSON body is refused: only a raw-bytes body carries the content.
        auto const* bytes = std::get_if<RawBytes>(&call.body());
        if (!bytes)
            return failure("The file's content must be sent as raw bytes.");
        auto const target = VELLORA_TRY(required_header(call, "path"));
        fs::WriteOptions options;
        if (auto const header = find_header(call.headers(), "options")) {
            // Parsed without exceptions: invalid text yields a discarded value, which is not an
            // object and so fails the check below.
            auto const json = Json::parse(*header, nullptr, false);
            if (!json.is_object())
                return failure("The options header must hold a JSON object.");
            // An absent or null flag takes its default; any other non-boolean value fails the
            // whole call.
            auto const flag = [&](char const* name, bool fallback) -> Result<bool> {
                if (!json.contains(name) || json[name].is_null())
                    return fallback;
                if (!json[name].is_boolean())
                    return failure(std::string("The option `") + name + "` must be a boolean.");
                return json[name].get<bool>();
            };
            options.append = VELLORA_TRY(flag("append", false));
            options.create = VELLORA_TRY(flag("create", true));
        }
        return done(fs::write_file(target, bytes->bytes, options));
    }, [](Call const& call) -> Result<std::vector<ScopeTarget>> {
        // The scope target comes from the same decoded header the write uses, so the checked path
        // and the written path are the same text.
        return std::vector<ScopeTarget> { { ScopeTarget::Kind::Path, VELLORA_TRY(required_header(call, "path")) } };
    }));

    plugin.commands.push_back(json_command("write_text_file", Execution::Task, [](Call& call) -> Result<Json> {
        auto const target = VELLORA_TRY(text_argument(call, "path"));
        auto const data = VELLORA_TRY(text_argument(call, "data"));
        return done(fs::write_file(target, data, VELLORA_TRY(write_options(call))));
    }, path));

    plugin.commands.push_back(json_command("mkdir", Execution::Task, [](Call& call) -> Result<Json> {
        auto const target = VELLORA_TRY(text_argument(call, "path"));
        return done(fs::mkdir(target, recursion(VELLORA_TRY(boolean_option(call, "recursive", false)))));
    }, path));

    plugin.commands.push_back(json_command("remove", Execution::Task, [](Call& call) -> Result<Json> {
        auto const target = VELLORA_TRY(text_argument(call, "path"));
        return done(fs::remove(target, recursion(VELLORA_TRY(boolean_option(call, "recursive", false)))));
    }, path));

    plugin.commands.push_back(json_command("rename", Execution::Task, [](Call& call) -> Result<Json> {
        return done(fs::rename(VELLORA_TRY(text_argument(call, "oldPath")), VELLORA_TRY(text_argument(call, "newPath"))));
    }, path_arguments({ "oldPath", "newPath" })));

    plugin.commands.push_back(json_command("copy_file", Execution::Task, [](Call& call) -> Result<Json> {
        return done(fs::copy_file(VELLORA_TRY(text_argument(call, "fromPath")), VELLORA_TRY(text_argument(call, "toPath"))));
    }, path_arguments({ "fromPath", "toPath" })));

    plugin.commands.push_back(json_command("stat", Execution::Task, [](Call& call) -> Result<Json> {
        return file_info_json(VELLORA_TRY(fs::stat(VELLORA_TRY(text_argument(call, "path")))));
    }, path));

    plugin.commands.push_back(json_command("exists", Execution::Task, [](Call& call) -> Result<Json> {
        return Json(VELLORA_TRY(fs::exists(VELLORA_TRY(text_argument(call, "path")))));
    }, path));

    // Inline, to learn which page asks before the watcher is made on the worker pool: a page replaced
    // meanwhile gets none.
    auto watch_body = [watchers](Call& call, std::uint64_t page) -> Result<Json> {
        auto const arguments = call.arguments();
        auto paths = VELLORA_TRY(arguments.required<std::vector<std::string>>("paths"));
        auto const channel = VELLORA_TRY(arguments.required<std::string>("channel"));
        if (!is_valid_event_name(channel))
            return failure(invalid_argument_message(call.command(), "channel", invalid_event_name_message()));
        fs::WatchOptions options;
        options.recursive = VELLORA_TRY(boolean_option(call, "recursive", false));
        // delayMs must lie between 0 and 3600000 and is then truncated to whole milliseconds: 12.7
        // becomes 12.
        if (auto const delay = VELLORA_TRY(option_member(call, "options", "delayMs", Json::value_t::number_float))) {
            double const milliseconds = delay->get<double>();
            if (milliseconds < 0 || milliseconds > 3'600'000)
                return failure(invalid_argument_message(call.command(), "options", "`delayMs` must lie between 0 and 3600000."));
            options.delay = std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
        }
        auto const label = call.caller().window_label;
        // Checked before fs::Watcher::create so a full window does not start a watcher only to
        // drop it; add repeats the check later.
        VELLORA_TRY(watchers->check_room(label));
        auto& app = call.app();
        // The callback holds the app by reference and copies of the label and channel, and sends
        // each event to that one window as its kind name plus the paths.
        auto watcher = VELLORA_TRY(fs::Watcher::create(std::move(paths), options, [&app, label, channel](fs::WatchEvent event) {
            app.emit_to(label, channel, { { "type", fs::watch_event_kind_name(event.kind) }, { "paths", event.paths } });
        }));
        // Answers the new id; when add refuses, the watcher is dropped there and the call fails
        // with add's reason.
        return Json(VELLORA_TRY(watchers->add(label, page, std::move(watcher))));
    };
    // Registered inline with an empty body; its run is replaced just below.
    auto watch = json_command("watch", Execution::Inline, {}, path_arguments({ "paths" }));
    watch.run = [watchers, body = std::move(watch_body)](Call& call) {
        // Read on the calling thread before the task is queued, so the number belongs to the page
        // that issued the call, not one that replaced it while the task waited.
        auto const page = watchers->page_of(call.caller().window_label);
        auto task = json_command("watch", Execution::Task, [body, page](Call& call) { return body(call, page); });
        // The call moves into the worker task, which answers it; nothing after this line may use
        // `call`.
        call.app().run_task(std::move(call), std::move(task.run));
    };
    plugin.commands.push_back(std::move(watch));

    plugin.commands.push_back(json_command("unwatch", Execution::Inline, [watchers](Call& call) -> Result<Json> {
        // Answered inline, since remove only takes the registry lock.
        auto const id = VELLORA_TRY(call.arguments().required<std::uint64_t>("id"));
        if (!watchers->remove(id, call.caller().window_label))
            return failure("No watcher has the id " + std::to_string(id) + ".");
        return Json(nullptr);
    }));

    // At exit every watcher stops; on_page_gone covers a single window whose page was replaced or
    // closed.
    plugin.on_exit = [watchers](App&) { watchers->clear(); };
    plugin.on_page_gone = [watchers](App&, std::string const& label) { watchers->page_gone(label); };
    return plugin;
}

}
