/*
 * Wraps plugin command bodies so that every call gets exactly one answer, even when the body
 * throws. It also builds scope-target readers from named path arguments and reads typed members of
 * an options object, reporting a mismatch as an invalid-argument message.
 */
#include "framework/plugins/command.h"

#include <exception>

namespace vellora::framework::plugins {

PluginCommand json_command(std::string name, Execution execution, CommandBody body, ScopeTargets targets) {
    PluginCommand command;
    command.name = std::move(name);
    command.execution = execution;
    command.run = [body = std::move(body)](Call& call) {
        // Holds a placeholder until the body's result or the handler's message is assigned below.
        Result<Json> result = failure("");
        try {
            result = body(call);
        } catch (...) {
            result = failure("The command `" + call.command() + "` failed: " + describe_task_failure(std::current_exception()));
        }
        // Answered once, after the try block, whether the body returned or threw.
        call.answer(std::move(result));
    };
    command.scope_targets = std::move(targets);
    return command;
}

ScopeTargets path_arguments(std::initializer_list<std::string_view> keys) {
    // The keys are copied into owned strings because the initializer list and the views it holds
    // do not outlive this call, while the lambda does.
    std::vector<std::string> names(keys.begin(), keys.end());
    return [names](Call const& call) -> Result<std::vector<ScopeTarget>> {
        auto const arguments = call.arguments();
        std::vector<ScopeTarget> targets;
        for (auto const& name : names) {
            auto const value = VELLORA_TRY(arguments.required<Json>(name));
            // The value is first read as any JSON to choose its shape: {"paths": ["/a", "/b"]}
            // gives two Path targets, and a single text gives one.
            if (value.is_array()) {
                for (auto const& path : VELLORA_TRY(arguments.required<std::vector<std::string>>(name)))
                    targets.push_back({ ScopeTarget::Kind::Path, path });
            } else {
                targets.push_back({ ScopeTarget::Kind::Path, VELLORA_TRY(arguments.required<std::string>(name)) });
            }
        }
        return targets;
    };
}

Result<std::optional<Json>> option_member(Call const& call, std::string_view argument, std::string_view member, Json::value_t type) {
    auto const options = VELLORA_TRY(call.arguments().optional<Json>(argument));
    if (!options)
        return std::optional<Json>();
    if (!options->is_object())
        return failure(invalid_argument_message(call.command(), argument, "expected an object, got " + std::string(json_type_name(*options)) + "."));
    auto const found = options->find(member);
    if (found == options->end() || found->is_null())
        return std::optional<Json>();
    // Asking for number_float accepts any number, so 3 passes as well as 3.5; every other type
    // must match exactly.
    bool const matches = type == Json::value_t::number_float ? found->is_number() : found->type() == type;
    if (!matches) {
        // The sample value exists only to name the expected type in the message; any type other
        // than boolean or string is named as a number.
        Json const expected = type == Json::value_t::boolean ? Json(false) : type == Json::value_t::string ? Json("") : Json(0.0);
        return failure(invalid_argument_message(call.command(), argument,
            "`" + std::string(member) + "` expected " + std::string(json_type_name(expected)) + ", got " + std::string(json_type_name(*found)) + "."));
    }
    return std::optional<Json>(*found);
}

}
