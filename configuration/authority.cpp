/*
 * Decides whether a page may call a command. The generated capability table is compiled once into
 * a CompiledCapability, with globs for window labels, program command names and scope values; each
 * check is then a binary search by key plus a few glob matches. Keys starting with "plugin:" go
 * through the deny entries, then the allow entries, then a check of every path or URL target
 * against the matched grants' command scopes and the family's global scope. Any other key goes to
 * the program-command grants. The free functions share one process-wide compiled result, so a
 * table that fails to compile makes every check return that same error.
 */
#include "configuration/authority.h"

#include "configuration/compiled_capability.h"

#include <algorithm>
#include <cstdio>

namespace vellora::configuration {

// Stops at the first pattern that does not compile and returns its error; otherwise the globs keep
// the patterns' order.
static Result<std::vector<Glob>> compile_all(std::span<std::string_view const> patterns, Glob::Kind kind) {
    std::vector<Glob> globs;
    for (auto const pattern : patterns)
        globs.push_back(VELLORA_TRY(Glob::compile(pattern, kind)));
    return globs;
}

// An empty list matches nothing, so a grant with no window patterns never applies to any window.
static bool any_matches(std::vector<Glob> const& globs, std::string_view subject) {
    return std::any_of(globs.begin(), globs.end(), [&](Glob const& glob) { return glob.matches(subject); });
}

// The value in double quotes, with control characters written as \xHH so that a message stays one line.
static std::string quoted(std::string_view value) {
    std::string text = "\"";
    for (char const c : value) {
        // Only bytes below 0x20 and 0x7F are escaped: a newline (0x0A) becomes \x0A. Bytes of 0x80
        // and above pass unchanged because they are compared as unsigned char. The five-byte
        // buffer holds the four characters and the terminator.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

static std::string not_allowed(std::string_view command, std::string_view window_label) {
    return "Command " + quoted(command) + " is not allowed in window " + quoted(window_label) + ".";
}

static std::string not_allowed_from_elsewhere(std::string_view command, std::string_view window_label) {
    return "Command " + quoted(command) + " is not allowed from a page outside the application in window "
        + quoted(window_label) + ".";
}

// Path values compile as path globs and URL values as text globs. Each compiled value keeps its
// kind, so check_target compares a path target only with path patterns and a URL target only with
// URL patterns.
Result<CompiledCapability::CompiledScope> CompiledCapability::compile_scope(Scope const& scope) {
    auto const compile_values = [](std::span<ScopeValue const> values) -> Result<std::vector<ScopeValueGlob>> {
        std::vector<ScopeValueGlob> compiled;
        for (auto const& value : values) {
            auto const kind = value.kind == ScopeValue::Kind::Path ? Glob::Kind::Path : Glob::Kind::Text;
            compiled.push_back({ value.kind, VELLORA_TRY(Glob::compile(value.pattern, kind)) });
        }
        return compiled;
    };
    return CompiledScope { VELLORA_TRY(compile_values(scope.allow)), VELLORA_TRY(compile_values(scope.deny)) };
}

Result<std::vector<CompiledCapability::CompiledEntry>> CompiledCapability::compile_entries(
    std::span<CommandGrants const> entries, std::map<std::uint64_t, CompiledScope> const& command_scopes) {
    std::vector<CompiledEntry> compiled;
    for (auto const& entry : entries) {
        CompiledEntry result { entry.key, {} };
        for (auto const& grant : entry.grants) {
            // Refusing a grant that names an unknown scope number here is what lets authorize use
            // m_command_scopes.at on any matched grant without a missing key.
            if (grant.scope && !command_scopes.contains(*grant.scope))
                return failure("The capability grants " + std::string(entry.key) + " a command scope it does not hold.");
            result.grants.push_back({ VELLORA_TRY(compile_all(grant.windows, Glob::Kind::Text)), grant.scope });
        }
        compiled.push_back(std::move(result));
    }
    // Sorting here, rather than trusting the table's order, is what find_entry's binary search
    // relies on.
    std::sort(compiled.begin(), compiled.end(), [](CompiledEntry const& a, CompiledEntry const& b) { return a.key < b.key; });
    return compiled;
}

Result<CompiledCapability> CompiledCapability::compile(CapabilityTable const& table) {
    CompiledCapability capability;
    for (auto const& [number, scope] : table.command_scopes)
        capability.m_command_scopes.emplace(number, VELLORA_TRY(compile_scope(scope)));
    for (auto const& [plugin, scope] : table.global_scopes)
        capability.m_global_scopes.emplace(plugin, VELLORA_TRY(compile_scope(scope)));
    // The command scopes must be compiled first, because compile_entries checks every grant's
    // scope number against them.
    capability.m_allowed = VELLORA_TRY(compile_entries(table.allowed, capability.m_command_scopes));
    capability.m_denied = VELLORA_TRY(compile_entries(table.denied, capability.m_command_scopes));
    for (auto const& grant : table.program_commands)
        capability.m_program_commands.push_back({ grant.window, VELLORA_TRY(compile_all(grant.commands, Glob::Kind::Text)) });
    return capability;
}

// Binary search by key; lower_bound finds the first entry not less than the key, and the equality
// test turns a near miss into nullptr.
CompiledCapability::CompiledEntry const* CompiledCapability::find_entry(std::vector<CompiledEntry> const& entries, std::string_view key) {
    auto const found = std::lower_bound(entries.begin(), entries.end(), key,
        [](CompiledEntry const& entry, std::string_view wanted) { return entry.key < wanted; });
    return found != entries.end() && found->key == key ? &*found : nullptr;
}

bool CompiledCapability::grant_matches(CompiledGrant const& grant, std::string_view window_label) {
    return any_matches(grant.windows, window_label);
}

Result<void> CompiledCapability::check_target(ScopeTarget const& target, std::vector<CompiledScope const*> const& scopes,
    std::string_view command_key, std::string_view window_label) {
    bool const is_path = target.kind == ScopeTarget::Kind::Path;
    auto const kind = is_path ? ScopeValue::Kind::Path : ScopeValue::Kind::Url;
    std::string const what = (is_path ? "Path " : "URL ") + quoted(target.value);
    std::string const where = " command " + quoted(command_key) + " in window " + quoted(window_label);
    // Matching is done on the normalised form, and a value that cannot be normalised is refused
    // together with the reason.
    auto const normal = is_path ? normalise_path(target.value) : normalise_url(target.value);
    if (!normal)
        return failure(what + " given to" + where + " is refused: " + normal.error());

    auto const any_value_matches = [&](std::vector<ScopeValueGlob> CompiledScope::* list) {
        for (auto const* scope : scopes)
            for (auto const& value : scope->*list)
                if (value.kind == kind && value.glob.matches(*normal))
                    return true;
        return false;
    };
    // A deny match in any applicable scope wins over every allow. A target with no allow pattern
    // of its own kind is refused, so an empty scope list refuses every target.
    if (any_value_matches(&CompiledScope::deny) || !any_value_matches(&CompiledScope::allow))
        return failure(what + " is outside the scope of" + where + ".");
    return {};
}

Result<void> CompiledCapability::authorize(std::string_view command_key, std::string_view window_label, OriginKind origin,
    std::span<ScopeTarget const> targets) const {
    constexpr std::string_view prefix = "plugin:";
    // Keys without the prefix are program commands; their targets are not scope-checked.
    if (!command_key.starts_with(prefix))
        return authorize_app_command(command_key, window_label, origin);
    // No grant is for a page outside the application, whatever the window.
    if (origin != OriginKind::App)
        return failure(not_allowed_from_elsewhere(command_key, window_label));

    auto const matches_window = [&](CompiledGrant const& grant) { return grant_matches(grant, window_label); };
    // Deny is checked before allow, so a window matched by a denied grant is refused even when an
    // allowed grant also matches it.
    if (auto const* denied = find_entry(m_denied, command_key))
        if (std::any_of(denied->grants.begin(), denied->grants.end(), matches_window))
            return failure(not_allowed(command_key, window_label));

    auto const* entry = find_entry(m_allowed, command_key);
    if (!entry || std::none_of(entry->grants.begin(), entry->grants.end(), matches_window))
        return failure(not_allowed(command_key, window_label));

    // The scopes that hold for the call: the matched grants' command scopes and the plugin's global scope.
    std::vector<CompiledScope const*> scopes;
    // Only grants whose window patterns match contribute their command scope; several matching
    // grants add several scopes, which widens the allow lists and also lets any of their deny
    // lists refuse.
    for (auto const& grant : entry->grants)
        if (grant.scope && matches_window(grant))
            scopes.push_back(&m_command_scopes.at(*grant.scope));
    // The family is the text between "plugin:" and '|'. For "plugin:fs|read", find gives 9 and the
    // prefix is 7 long, so the family is "fs". A key without '|' gets npos, and substr takes the
    // rest of the key.
    auto const family = command_key.substr(prefix.size(), command_key.find('|') - prefix.size());
    if (auto const global = m_global_scopes.find(family); global != m_global_scopes.end())
        scopes.push_back(&global->second);
    // Targets are checked in order, and the first refused one becomes the answer.
    for (auto const& target : targets)
        VELLORA_TRY(check_target(target, scopes, command_key, window_label));
    return {};
}

Result<void> CompiledCapability::authorize_app_command(std::string_view command_name, std::string_view window_label,
    OriginKind origin) const {
    if (origin != OriginKind::App)
        return failure(not_allowed_from_elsewhere(command_name, window_label));
    // The window label must equal the grant's window exactly, while command names are matched as
    // globs; the first grant that matches allows the call.
    for (auto const& grant : m_program_commands)
        if (grant.window == window_label && any_matches(grant.commands, command_name))
            return {};
    return failure(not_allowed(command_name, window_label));
}

// The static local is initialised once per process, thread-safely; a failed compilation is kept as
// well, so it is never retried.
static Result<CompiledCapability> const& built_in_capability() {
    static Result<CompiledCapability> const capability = CompiledCapability::compile(capability_table());
    return capability;
}

Result<void> authorize(std::string_view command_key, std::string_view window_label, OriginKind origin,
    std::span<ScopeTarget const> targets) {
    auto const& capability = built_in_capability();
    if (!capability)
        return failure(capability.error());
    return capability->authorize(command_key, window_label, origin, targets);
}

Result<void> authorize_app_command(std::string_view command_name, std::string_view window_label, OriginKind origin) {
    auto const& capability = built_in_capability();
    if (!capability)
        return failure(capability.error());
    return capability->authorize_app_command(command_name, window_label, origin);
}

std::span<std::string_view const> granted_command_keys() {
    // The keys are collected once, in the order the table lists its allowed entries.
    static std::vector<std::string_view> const keys = [] {
        std::vector<std::string_view> keys;
        for (auto const& entry : capability_table().allowed)
            keys.push_back(entry.key);
        return keys;
    }();
    return keys;
}

// Forces the one-time compilation now, so its error surfaces at start-up rather than in the first
// check.
Result<void> compile_built_in_capability() {
    auto const& capability = built_in_capability();
    if (!capability)
        return failure(capability.error());
    return {};
}

}
