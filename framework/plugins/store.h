#pragma once

// The store plugin: key-value store files, each a JSON object in a file of the application data
// folder, loaded once per process and shared by every page that loads the same name.

#include "framework/app_handle.h"
#include "framework/plugins/scheduler.h"
#include "framework/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework::plugins::store {

using Json = nlohmann::ordered_json;
using StoreId = std::uint64_t;

inline constexpr std::chrono::milliseconds default_auto_save_delay { 100 };

struct LoadOptions {
    // Save by itself, `auto_save_delay` after the last change of a burst.
    bool auto_save { true };
    std::chrono::milliseconds auto_save_delay { default_auto_save_delay };
};

// A store name is one plain file name ("settings.json"): no folder part, not "." or "..", so that a
// page cannot reach a file outside the application data folder through it.
bool is_store_name(std::string_view name);

class Stores {
public:
    // `app` names the data folder and must outlive the stores; `scheduler` runs the automatic saves,
    // and is stopped first when the stores go.
    Stores(AppHandle const& app, std::unique_ptr<Scheduler> scheduler);
    ~Stores();

    Stores(Stores const&) = delete;
    Stores& operator=(Stores const&) = delete;

    // Loads the store file of that name from the application data folder (a missing file is an empty
    // store) and answers its id. A name loaded before answers the same store with the options of its
    // first load. Fails with "The store name \"x\" is not a plain file name.", "Failed to read the
    // store \"x\": …", "The store \"x\" is damaged: …" (not JSON, or not an object).
    Result<StoreId> load(std::string const& name, LoadOptions options = {});

    // The value under `key`, or none when the store has no such key.
    Result<std::optional<Json>> get(StoreId id, std::string const& key);
    Result<bool> has(StoreId id, std::string const& key);
    // The keys in the order they were first set.
    Result<std::vector<std::string>> keys(StoreId id);
    Result<void> set(StoreId id, std::string const& key, Json value);
    // Answers whether the key was there.
    Result<bool> remove(StoreId id, std::string const& key);

    // Writes the store file atomically now, dirty or not. Fails with "Failed to save the store \"x\": …".
    Result<void> save(StoreId id);

    // Saves every store with unsaved changes, whatever its automatic-save setting: the exit step.
    // Failures are printed to standard error, and the other stores are still saved.
    void save_all_dirty();

private:
    struct Store;
    Result<std::shared_ptr<Store>> find(StoreId id);
    Result<void> write(Store& store, bool only_when_dirty);
    void changed(std::shared_ptr<Store> const& store);

    AppHandle const& m_app;
    std::mutex m_mutex;
    std::map<StoreId, std::shared_ptr<Store>> m_stores;
    std::map<std::string, StoreId, std::less<>> m_ids;
    StoreId m_last_id { 0 };
    std::unique_ptr<Scheduler> m_scheduler;
};

}
