#pragma once

#include "configuration/authority.h"
#include "configuration/capability.h"
#include "configuration/glob.h"

#include <map>
#include <vector>

namespace vellora::configuration {

// A capability table with every pattern compiled, so that a check is one search by key and a few pattern
// matches. The free functions of authority.h use the built-in table's, compiled once per process; tests
// compile tables of their own.
class CompiledCapability {
public:
    // Fails when a pattern does not compile or a grant names a command scope the table does not hold.
    static Result<CompiledCapability> compile(CapabilityTable const& table);

    // As the free functions of authority.h, against this table.
    Result<void> authorize(std::string_view command_key, std::string_view window_label, OriginKind origin,
        std::span<ScopeTarget const> targets) const;
    Result<void> authorize_app_command(std::string_view command_name, std::string_view window_label, OriginKind origin) const;

private:
    struct ScopeValueGlob {
        ScopeValue::Kind kind;
        Glob glob;
    };
    struct CompiledScope {
        std::vector<ScopeValueGlob> allow;
        std::vector<ScopeValueGlob> deny;
    };
    struct CompiledGrant {
        std::vector<Glob> windows;
        std::optional<std::uint64_t> scope;
    };
    struct CompiledEntry {
        std::string_view key;
        std::vector<CompiledGrant> grants;
    };
    struct CompiledProgramGrant {
        std::string_view window;
        std::vector<Glob> commands;
    };

    static Result<CompiledScope> compile_scope(Scope const& scope);
    static Result<std::vector<CompiledEntry>> compile_entries(std::span<CommandGrants const> entries,
        std::map<std::uint64_t, CompiledScope> const& command_scopes);
    static CompiledEntry const* find_entry(std::vector<CompiledEntry> const& entries, std::string_view key);
    static bool grant_matches(CompiledGrant const& grant, std::string_view window_label);
    static Result<void> check_target(ScopeTarget const& target, std::vector<CompiledScope const*> const& scopes,
        std::string_view command_key, std::string_view window_label);

    CompiledCapability() = default;

    std::map<std::uint64_t, CompiledScope> m_command_scopes;
    std::map<std::string_view, CompiledScope, std::less<>> m_global_scopes;
    std::vector<CompiledEntry> m_allowed;  // sorted by key, as the table is
    std::vector<CompiledEntry> m_denied;
    std::vector<CompiledProgramGrant> m_program_commands;
};

}
