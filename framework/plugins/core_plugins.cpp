/*
 * Builds three plugin tables, "path", "app" and "process", whose commands all run inline. Each
 * path command reads its text or list arguments, forwards them to the path module and wraps the
 * outcome as JSON, so a failing argument or path operation becomes the call's failure through
 * json_command. The app commands answer from the configuration, and the process command restarts
 * the program.
 */
#include "framework/plugins/command.h"
#include "framework/plugins/path.h"
#include "framework/plugins/plugins.h"

namespace vellora::framework::plugins {

// Reads a required text argument; a missing or non-text value is the failure the arguments object
// reports.
static Result<std::string> text(Call const& call, std::string_view key) {
    return call.arguments().required<std::string>(key);
}

Plugin path_plugin() {
    Plugin plugin { .name = "path" };
    // Captures plugin by reference, so it is valid only while path_plugin runs.
    auto const add = [&](std::string name, CommandBody body) { plugin.commands.push_back(json_command(std::move(name), Execution::Inline, std::move(body))); };

    add("resolve_directory", [](Call& call) -> Result<Json> {
        auto const name = VELLORA_TRY(text(call, "directory"));
        // A name with no base directory is reported against the "directory" argument rather than
        // as a path error.
        auto const directory = path::base_directory_from_name(name);
        if (!directory)
            return failure(invalid_argument_message(call.command(), "directory", "unknown base directory \"" + name + "\"."));
        // Resolution also takes the application and its configured identifier.
        return Json(VELLORA_TRY(path::resolve_directory(*directory, call.app(), call.app().config().identifier)));
    });
    add("join", [](Call& call) -> Result<Json> {
        return Json(path::join(VELLORA_TRY(call.arguments().required<std::vector<std::string>>("paths"))));
    });
    add("resolve", [](Call& call) -> Result<Json> {
        return Json(VELLORA_TRY(path::resolve(VELLORA_TRY(call.arguments().required<std::vector<std::string>>("paths")))));
    });
    add("normalize", [](Call& call) -> Result<Json> { return Json(path::normalize(VELLORA_TRY(text(call, "path")))); });
    add("dirname", [](Call& call) -> Result<Json> { return Json(VELLORA_TRY(path::dirname(VELLORA_TRY(text(call, "path"))))); });
    add("basename", [](Call& call) -> Result<Json> {
        auto const path = VELLORA_TRY(text(call, "path"));
        // "ext" may be absent; the empty optional is passed on to basename as it is.
        auto const extension = VELLORA_TRY(call.arguments().optional<std::string>("ext"));
        return Json(VELLORA_TRY(path::basename(path, extension)));
    });
    add("extname", [](Call& call) -> Result<Json> { return Json(path::extname(VELLORA_TRY(text(call, "path")))); });
    add("is_absolute", [](Call& call) -> Result<Json> { return Json(path::is_absolute(VELLORA_TRY(text(call, "path")))); });
    return plugin;
}

Plugin app_plugin() {
    Plugin plugin { .name = "app" };
    // Both answers are read from the configuration each time the command is called.
    plugin.commands.push_back(json_command("name", Execution::Inline, [](Call& call) -> Result<Json> { return Json(call.app().config().product_name); }));
    plugin.commands.push_back(json_command("version", Execution::Inline, [](Call& call) -> Result<Json> { return Json(call.app().config().version); }));
    return plugin;
}

Plugin process_plugin() {
    Plugin plugin { .name = "process" };
    // Answered first: the page is gone once the program has ended. The normal exit steps (stores saved,
    // documents packed) run before the new process starts.
    plugin.commands.push_back(PluginCommand { .name = "restart", .execution = Execution::Inline, .run = [](Call& call) {
        // Built as a raw PluginCommand rather than with json_command, so that the answer can be
        // given before the restart is requested.
        call.resolve(nullptr);
        call.app().request_restart();
    } });
    return plugin;
}

}
