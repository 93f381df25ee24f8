/*
 * Exposes the key-value stores to pages as the "store" plugin's commands. One StoreState is shared
 * by the initialize and exit hooks and by every command closure. Initialize builds the Stores over
 * the application's data folder, with a thread scheduler for automatic saves, and each command
 * reaches it through stores_of. On exit, every store with unsaved changes is written. Load and
 * save run as tasks because they touch the disk; get, set, has, delete and keys run inline on
 * values already in memory.
 */
#include "framework/plugins/command.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/store.h"

namespace vellora::framework::plugins {

namespace {

// Made when the application is built, since the stores live in its data folder.
struct StoreState {
    // Null until the initialize hook sets it, so a command that arrives before then fails through
    // stores_of.
    std::unique_ptr<store::Stores> stores;
};

Result<store::Stores*> stores_of(std::shared_ptr<StoreState> const& state) {
    if (!state->stores)
        return failure("The store plugin is not set up.");
    return state->stores.get();
}

// Turns the optional "autoSave" argument into LoadOptions. If it is absent, automatic saves are on
// with the default delay. A boolean switches them on or off, keeping the default delay. A number
// from 0 to 3,600,000 (one hour) switches them on with that delay. Anything else, such as a string
// or -5, is an invalid argument.
Result<store::LoadOptions> load_options(Call const& call) {
    auto const auto_save = VELLORA_TRY(call.arguments().optional<Json>("autoSave"));
    store::LoadOptions options;
    if (!auto_save || auto_save->is_boolean()) {
        options.auto_save = !auto_save || auto_save->get<bool>();
        return options;
    }
    if (!auto_save->is_number() || auto_save->get<double>() < 0 || auto_save->get<double>() > 3'600'000)
        return failure(invalid_argument_message(call.command(), "autoSave", "expected a boolean or a delay in milliseconds, got " + std::string(json_type_name(*auto_save)) + "."));
    options.auto_save = true;
    // Fractions are cut toward zero: 250.7 gives a 250 ms delay.
    options.auto_save_delay = std::chrono::milliseconds(static_cast<std::int64_t>(auto_save->get<double>()));
    return options;
}

}

Plugin store_plugin() {
    auto state = std::make_shared<StoreState>();
    Plugin plugin { .name = "store" };
    plugin.initialize = [state](App& app) -> Result<void> {
        state->stores = std::make_unique<store::Stores>(app, make_thread_scheduler());
        return {};
    };
    plugin.on_exit = [state](App&) {
        if (state->stores)
            state->stores->save_all_dirty();
    };

    // Each command names its store by the id that load answered, passed as "rid".
    auto const rid = [](Call const& call) { return call.arguments().required<std::uint64_t>("rid"); };
    auto const key = [](Call const& call) { return call.arguments().required<std::string>("key"); };

    // Loading and saving touch the disk; the rest works on the loaded values.
    plugin.commands.push_back(json_command("load", Execution::Task, [state](Call& call) -> Result<Json> {
        // The page's "path" is used as the store name; Stores::load refuses anything but a plain
        // file name.
        auto const name = VELLORA_TRY(call.arguments().required<std::string>("path"));
        return Json(VELLORA_TRY(VELLORA_TRY(stores_of(state))->load(name, VELLORA_TRY(load_options(call)))));
    }));
    plugin.commands.push_back(json_command("save", Execution::Task, [state, rid](Call& call) -> Result<Json> {
        VELLORA_TRY(VELLORA_TRY(stores_of(state))->save(VELLORA_TRY(rid(call))));
        return Json(nullptr);
    }));
    plugin.commands.push_back(json_command("get", Execution::Inline, [state, rid, key](Call& call) -> Result<Json> {
        auto const value = VELLORA_TRY(VELLORA_TRY(stores_of(state))->get(VELLORA_TRY(rid(call)), VELLORA_TRY(key(call))));
        // [value, found], so that a stored null and a missing key stay apart.
        return Json::array({ value ? Json(*value) : Json(nullptr), value.has_value() });
    }));
    plugin.commands.push_back(json_command("set", Execution::Inline, [state, rid, key](Call& call) -> Result<Json> {
        // A set without a value stores JSON null, which get then reports as [null, true].
        auto value = VELLORA_TRY(call.arguments().optional<Json>("value")).value_or(nullptr);
        VELLORA_TRY(VELLORA_TRY(stores_of(state))->set(VELLORA_TRY(rid(call)), VELLORA_TRY(key(call)), store::Json(std::move(value))));
        return Json(nullptr);
    }));
    plugin.commands.push_back(json_command("has", Execution::Inline, [state, rid, key](Call& call) -> Result<Json> {
        return Json(VELLORA_TRY(VELLORA_TRY(stores_of(state))->has(VELLORA_TRY(rid(call)), VELLORA_TRY(key(call)))));
    }));
    plugin.commands.push_back(json_command("delete", Execution::Inline, [state, rid, key](Call& call) -> Result<Json> {
        return Json(VELLORA_TRY(VELLORA_TRY(stores_of(state))->remove(VELLORA_TRY(rid(call)), VELLORA_TRY(key(call)))));
    }));
    plugin.commands.push_back(json_command("keys", Execution::Inline, [state, rid](Call& call) -> Result<Json> {
        return Json(VELLORA_TRY(VELLORA_TRY(stores_of(state))->keys(VELLORA_TRY(rid(call)))));
    }));
    return plugin;
}

}
