/*
 * Registers the "updater" plugin: its initialize step builds an updater::Updater from the plugin's
 * settings, the app's version and the running executable, and stores it in state shared with the
 * two commands. "check" reports a found update to the page under an id, and "download_and_install"
 * takes that id back. Both commands answer an error until initialize has succeeded.
 */
#include "framework/plugins/command.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/process.h"
#include "framework/plugins/updater.h"

namespace vellora::framework::plugins {

namespace {

struct UpdaterState {
    std::unique_ptr<updater::Updater> updater;
};

// The updater stays empty when initialize failed or has not run, so each command answers this
// message instead of dereferencing it.
Result<updater::Updater*> updater_of(std::shared_ptr<UpdaterState> const& state) {
    if (!state->updater)
        return failure("The updater plugin is not set up.");
    return state->updater.get();
}

}

Plugin updater_plugin(nlohmann::json settings) {
    auto state = std::make_shared<UpdaterState>();
    Plugin plugin { .name = "updater" };
    plugin.initialize = [state, settings = std::move(settings)](App& app) -> Result<void> {
        auto read = VELLORA_TRY(updater::read_settings(settings));
        // Read now: once an update has replaced the file, the running image no longer has this name.
        auto const launch = VELLORA_TRY(process::current_launch());
        state->updater = std::make_unique<updater::Updater>(std::move(read), app.config().version, launch.executable);
        return {};
    };
    plugin.commands.push_back(json_command("check", Execution::Task, [state](Call& call) -> Result<Json> {
        (void)call;
        // The inner VELLORA_TRY unwraps the updater pointer, and the outer one unwraps the check's
        // own Result.
        auto const found = VELLORA_TRY(VELLORA_TRY(updater_of(state))->check());
        if (!found)
            return Json(nullptr);
        // The page must send rid back to download_and_install, which looks the update up by it.
        auto const& [rid, update] = *found;
        return Json {
            { "rid", rid },
            { "version", update.version },
            { "currentVersion", update.current_version },
            { "body", update.notes },
            { "date", update.date ? Json(*update.date) : Json(nullptr) },
        };
    }));
    plugin.commands.push_back(json_command("download_and_install", Execution::Task, [state](Call& call) -> Result<Json> {
        auto const rid = VELLORA_TRY(call.arguments().required<std::uint64_t>("rid"));
        VELLORA_TRY(VELLORA_TRY(updater_of(state))->download_and_install(rid));
        return Json(nullptr);
    }));
    return plugin;
}

}
