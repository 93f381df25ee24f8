#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vellora::configuration {

// The built-in capability as the build generated it from capability.json: which framework and plugin
// commands the windows' own pages may call, and within which scopes. Fixed at build time.

// One value of a scope: a path pattern or a URL pattern (see `Glob`).
struct ScopeValue {
    enum class Kind { Path, Url } kind;
    std::string_view pattern;
};

struct Scope {
    std::span<ScopeValue const> allow;
    std::span<ScopeValue const> deny;
};

// A grant of one command key. Every grant is for the application's own pages: the generator refuses any
// other context, and no web-view pattern, since the access check knows only the calling window.
struct Grant {
    std::span<std::string_view const> windows;  // window-label patterns
    std::optional<std::uint64_t> scope;         // a command scope's number
};

struct CommandGrants {
    std::string_view key;  // "plugin:" + family + "|" + command
    std::span<Grant const> grants;
};

struct NumberedScope {
    std::uint64_t number;
    Scope scope;
};

struct PluginScope {
    std::string_view plugin;
    Scope scope;
};

// The program's own commands a window may call (name patterns); a window not listed may call none.
struct ProgramCommandGrant {
    std::string_view window;
    std::span<std::string_view const> commands;
};

struct CapabilityTable {
    std::string_view identifier;
    std::string_view description;
    std::span<CommandGrants const> allowed;  // sorted by key
    std::span<CommandGrants const> denied;   // sorted by key
    std::span<NumberedScope const> command_scopes;
    std::span<PluginScope const> global_scopes;
    // Whether the program's own commands stand in the table; they do not, so none is looked up in it.
    bool application_manifest;
    std::span<ProgramCommandGrant const> program_commands;
};

// Defined in the source the build generates.
CapabilityTable const& capability_table();

}
