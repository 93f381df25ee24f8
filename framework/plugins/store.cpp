/*
 * Keeps named JSON stores in memory, each backed by a file of that name in the application data
 * folder. One collection mutex guards the maps and every store's data and counters. Each change
 * raises the store's version and, with auto-save, replaces its pending debounced save on the
 * scheduler. A write snapshots the data under the mutex, writes the file outside it with mode
 * 0600, then records the saved version; a store is dirty while version differs from saved_version.
 */
#include "framework/plugins/store.h"

#include "framework/plugins/support.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace vellora::framework::plugins::store {

struct Stores::Store {
    std::string name;
    std::filesystem::path file;
    LoadOptions options;
    // Guarded by the collection's mutex.
    Json data = Json::object();
    // version counts changes; saved_version is the highest version written to disk.
    std::uint64_t version { 0 };
    std::uint64_t saved_version { 0 };
    std::optional<Scheduler::TaskId> pending_save;
    // Counts scheduled saves, so that a save that has already started does not forget a newer one.
    std::uint64_t save_generation { 0 };
    // Held for a whole write, so that two saves reach the disk in the order of their snapshots.
    std::mutex write_mutex;
};

bool is_store_name(std::string_view name) {
    // Rejects names that could leave the folder: "settings.json" passes, "../x" and "a/b" fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

// Makes the missing folders of `folder` with mode 0700, as the XDG rules ask of a data folder.
static Result<void> make_private_folders(std::filesystem::path const& folder) {
    std::vector<std::filesystem::path> missing;
    // Walks up to the first existing ancestor, then makes the missing folders outermost first:
    // with /home/u present, /home/u/.local/share/app makes .local, share, app. EEXIST allows a
    // racing creator.
    for (auto path = folder; !path.empty() && path != path.root_path(); path = path.parent_path()) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0)
            break;
        missing.push_back(path);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return failure(system_message(errno));
    return {};
}

Stores::Stores(AppHandle const& app, std::unique_ptr<Scheduler> scheduler)
    : m_app(app)
    , m_scheduler(std::move(scheduler)) { }

Stores::~Stores() {
    // A save that is running finishes before the stores it writes go away.
    m_scheduler.reset();
}

Result<StoreId> Stores::load(std::string const& name, LoadOptions options) {
    if (!is_store_name(name))
        return failure("The store name \"" + name + "\" is not a plain file name.");
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_ids.find(name); it != m_ids.end())
            return it->second;
    }
    // The file is read outside the mutex, so a slow disk does not hold up other stores.
    auto folder = m_app.app_data_dir();
    if (!folder)
        return failure("Failed to read the store \"" + name + "\": " + folder.error());
    auto store = std::make_shared<Store>();
    store->name = name;
    store->file = *folder / name;
    store->options = options;

    struct stat status {};
    // A missing file leaves an empty object; any other stat error fails the load.
    if (::stat(store->file.c_str(), &status) == 0) {
        auto bytes = read_all(store->file);
        if (!bytes)
            return failure("Failed to read the store \"" + name + "\": " + bytes.error());
        auto parsed = Json::parse(*bytes, nullptr, false);
        if (parsed.is_discarded())
            return failure("The store \"" + name + "\" is damaged: it is not JSON.");
        if (!parsed.is_object())
            return failure("The store \"" + name + "\" is damaged: it does not hold a JSON object.");
        store->data = std::move(parsed);
    } else if (errno != ENOENT) {
        return failure("Failed to read the store \"" + name + "\": " + system_message(errno));
    }

    std::lock_guard lock(m_mutex);
    // Another load of the same name may have finished first; the first one stays.
    if (auto it = m_ids.find(name); it != m_ids.end())
        return it->second;
    StoreId const id = ++m_last_id;
    m_stores.emplace(id, std::move(store));
    m_ids.emplace(name, id);
    return id;
}

// Callers hold m_mutex; the shared pointer lets save use the store after unlocking.
Result<std::shared_ptr<Stores::Store>> Stores::find(StoreId id) {
    auto it = m_stores.find(id);
    if (it == m_stores.end())
        return failure("The store " + std::to_string(id) + " is not loaded.");
    return it->second;
}

Result<std::optional<Json>> Stores::get(StoreId id, std::string const& key) {
    std::lock_guard lock(m_mutex);
    auto store = VELLORA_TRY(find(id));
    auto it = store->data.find(key);
    if (it == store->data.end())
        return std::optional<Json>();
    return std::optional<Json>(*it);
}

Result<bool> Stores::has(StoreId id, std::string const& key) {
    std::lock_guard lock(m_mutex);
    auto store = VELLORA_TRY(find(id));
    return store->data.contains(key);
}

Result<std::vector<std::string>> Stores::keys(StoreId id) {
    std::lock_guard lock(m_mutex);
    auto store = VELLORA_TRY(find(id));
    std::vector<std::string> keys;
    for (auto const& [key, value] : store->data.items())
        keys.push_back(key);
    return keys;
}

// Called with the collection's mutex held.
void Stores::changed(std::shared_ptr<Store> const& store) {
    ++store->version;
    if (!store->options.auto_save)
        return;
    // Each change cancels the previous save and schedules another: with a 500 ms delay, sets at 0,
    // 200 and 400 ms give one write near 900 ms.
    if (store->pending_save)
        m_scheduler->cancel(*store->pending_save);
    std::weak_ptr<Store> weak = store;
    std::uint64_t const generation = ++store->save_generation;
    store->pending_save = m_scheduler->schedule(store->options.auto_save_delay, [this, weak, generation] {
        auto store = weak.lock();
        if (!store)
            return;
        {
            std::lock_guard lock(m_mutex);
            // A newer scheduled save keeps its id, so save_all_dirty can still cancel it.
            if (store->save_generation == generation)
                store->pending_save.reset();
        }
        // Nobody waits for this save, so its error goes to standard error.
        if (auto saved = write(*store, true); !saved)
            std::fprintf(stderr, "%s\n", saved.error().c_str());
    });
}

Result<void> Stores::set(StoreId id, std::string const& key, Json value) {
    std::lock_guard lock(m_mutex);
    auto store = VELLORA_TRY(find(id));
    store->data[key] = std::move(value);
    changed(store);
    return {};
}

Result<bool> Stores::remove(StoreId id, std::string const& key) {
    std::lock_guard lock(m_mutex);
    auto store = VELLORA_TRY(find(id));
    if (store->data.erase(key) == 0)
        return false;
    changed(store);
    return true;
}

Result<void> Stores::write(Store& store, bool only_when_dirty) {
    std::lock_guard write_lock(store.write_mutex);
    std::string text;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_mutex);
        // Auto-saves skip a clean store; save writes whatever the state.
        if (only_when_dirty && store.version == store.saved_version)
            return {};
        text = store.data.dump(2) + "\n";
        version = store.version;
    }
    auto const failed = [&](std::string const& reason) { return failure("Failed to save the store \"" + store.name + "\": " + reason); };
    if (auto made = make_private_folders(store.file.parent_path()); !made)
        return failed(made.error());
    if (auto written = write_atomically(store.file, text, 0600); !written)
        return failed(written.error());
    std::lock_guard lock(m_mutex);
    // max keeps saved_version from moving back.
    store.saved_version = std::max(store.saved_version, version);
    return {};
}

Result<void> Stores::save(StoreId id) {
    std::shared_ptr<Store> store;
    {
        std::lock_guard lock(m_mutex);
        store = VELLORA_TRY(find(id));
    }
    return write(*store, false);
}

// Cancels pending saves and writes each dirty store on the calling thread.
void Stores::save_all_dirty() {
    std::vector<std::shared_ptr<Store>> stores;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, store] : m_stores) {
            if (store->pending_save) {
                m_scheduler->cancel(*store->pending_save);
                store->pending_save.reset();
            }
            stores.push_back(store);
        }
    }
    for (auto const& store : stores)
        if (auto saved = write(*store, true); !saved)
            std::fprintf(stderr, "%s\n", saved.error().c_str());
}

}
