#pragma once

// Helpers shared by the plugins' command tables.

#include "framework/app.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework::plugins {

using CommandBody = std::function<Result<Json>(Call&)>;
using ScopeTargets = std::function<Result<std::vector<ScopeTarget>>(Call const&)>;

// A command whose body answers a JSON value or a message. An exception that escapes the body (a value
// of an unexpected shape deep inside a JSON argument, memory exhaustion) rejects the call with its
// description instead of ending the process.
PluginCommand json_command(std::string name, Execution execution, CommandBody body, ScopeTargets targets = {});

// The scope targets of a command: the text arguments under these keys, each a path (or a list of paths).
ScopeTargets path_arguments(std::initializer_list<std::string_view> keys);

// Reads an optional object argument ("options") and in it an optional member of the given JSON type;
// a value of another type is an invalid-argument error naming the argument.
Result<std::optional<Json>> option_member(Call const& call, std::string_view argument, std::string_view member, Json::value_t type);

}
