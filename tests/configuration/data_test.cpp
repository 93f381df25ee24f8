// The compiled tables against the data files they were generated from, read here with a JSON reader of
// their own, so that a generator fault or a stale build shows.
#include "configuration/authority.h"
#include "configuration/built_in.h"
#include "configuration/capability.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

using namespace vellora::configuration;
using nlohmann::ordered_json;

namespace {

// Parsing with exceptions off turns malformed JSON into a discarded value, which the tests assert
// against. ordered_json keeps the file's key order, so the objects built from the tables must list
// their keys in that order to compare equal.
ordered_json data_file(std::string const& name) {
    char const* root = std::getenv("VELLORA_SOURCE_DIR");
    std::ifstream file(std::string(root ? root : ".") + "/configuration/" + name);
    EXPECT_TRUE(file) << name;
    return ordered_json::parse(file, nullptr, false);
}

// Rebuilds a compiled scope in the data file's shape: allow and deny arrays of one-key objects,
// {"path": pattern} or {"url": pattern}.
ordered_json scope_json(Scope const& scope) {
    auto const values = [](std::span<ScopeValue const> list) {
        auto array = ordered_json::array();
        for (auto const& value : list)
            array.push_back({ { value.kind == ScopeValue::Kind::Path ? "path" : "url", std::string(value.pattern) } });
        return array;
    };
    return { { "allow", values(scope.allow) }, { "deny", values(scope.deny) } };
}

}

TEST(ConfigurationData, CompiledCapabilityIsTheDataFiles) {
    auto const data = data_file("capability.json");
    ASSERT_FALSE(data.is_discarded());
    auto const& table = capability_table();
    EXPECT_EQ(table.identifier, data["identifier"].get<std::string>());
    EXPECT_EQ(table.application_manifest, data["applicationManifest"].get<bool>());

    // Key → (windows, scope) of each grant, from the groups of the data.
    using Grants = std::vector<std::pair<std::vector<std::string>, std::optional<std::uint64_t>>>;
    // Flattens the data groups into keys of the form "plugin:<family>|<command>"; a family x with
    // command y gives "plugin:x|y". Each group that lists a key adds one grant, holding the
    // group's windows and its scope number when it has one.
    auto const expand = [](ordered_json const& groups) {
        std::map<std::string, Grants> keys;
        for (auto const& group : groups) {
            std::optional<std::uint64_t> scope;
            if (group.contains("scope"))
                scope = group["scope"].get<std::uint64_t>();
            for (auto const& [family, commands] : group["commands"].items())
                for (auto const& command : commands)
                    keys["plugin:" + family + "|" + command.get<std::string>()].emplace_back(
                        group["windows"].get<std::vector<std::string>>(), scope);
        }
        return keys;
    };
    // Builds the same map from a compiled table. The previous key starts empty and each key must
    // be strictly greater than the one before, which checks the ordering and rules out duplicate
    // keys.
    auto const compiled = [](std::span<CommandGrants const> entries) {
        std::map<std::string, Grants> keys;
        std::string previous;
        for (auto const& entry : entries) {
            EXPECT_LT(previous, entry.key) << "the table is sorted by key, with no key twice";
            previous = entry.key;
            for (auto const& grant : entry.grants)
                keys[std::string(entry.key)].emplace_back(std::vector<std::string>(grant.windows.begin(), grant.windows.end()), grant.scope);
        }
        return keys;
    };
    EXPECT_EQ(compiled(table.allowed), expand(data["allowed"]));
    EXPECT_EQ(compiled(table.denied), expand(data["denied"]));
    auto const keys = granted_command_keys();
    // Duplicates are removed before counting, so the granted keys must match the allowed keys of
    // the data one for one.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), expand(data["allowed"]).size());

    auto scopes = ordered_json::object();
    // Scope numbers become string keys here because JSON object keys are strings.
    for (auto const& [number, scope] : table.command_scopes)
        scopes[std::to_string(number)] = scope_json(scope);
    EXPECT_EQ(scopes, data["commandScopes"]);
    auto globals = ordered_json::object();
    for (auto const& [plugin, scope] : table.global_scopes)
        globals[std::string(plugin)] = scope_json(scope);
    EXPECT_EQ(globals, data["globalScopes"]);

    auto programs = ordered_json::object();
    for (auto const& [window, commands] : table.program_commands)
        programs[std::string(window)] = std::vector<std::string>(commands.begin(), commands.end());
    EXPECT_EQ(programs, data["programCommands"]);
}

TEST(ConfigurationData, CompiledConfigurationIsTheDataFile) {
    auto const data = data_file("application.json");
    ASSERT_FALSE(data.is_discarded());
    auto const config = built_in_config();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->product_name, data["productName"].get<std::string>());
    EXPECT_EQ(config->version, data["version"].get<std::string>());
    EXPECT_EQ(config->identifier, data["identifier"].get<std::string>());

    auto const& windows = data["app"]["windows"];
    ASSERT_EQ(config->app.windows.size(), windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        auto const& window = config->app.windows[i];
        auto const& entry = windows[i];
        EXPECT_EQ(window.label, entry["label"].get<std::string>());
        EXPECT_EQ(window.url, entry["url"].get<std::string>());
        EXPECT_EQ(window.title, entry["title"].get<std::string>());
        // Reading the sizes as double lets whole and fractional values in the file compare against
        // the compiled numbers.
        EXPECT_EQ(window.width, entry["width"].get<double>());
        EXPECT_EQ(window.height, entry["height"].get<double>());
        EXPECT_EQ(window.min_width, entry["minWidth"].get<double>());
        EXPECT_EQ(window.min_height, entry["minHeight"].get<double>());
        EXPECT_EQ(window.maximized, entry["maximized"].get<bool>());
    }
    EXPECT_EQ(config->bundle.icons, data["bundle"]["icons"].get<std::vector<std::string>>());
    EXPECT_EQ(config->build.dev_url.text, data["build"]["devUrl"].get<std::string>());

    ASSERT_EQ(config->plugins.size(), data["plugins"].size());
    for (auto const& [plugin, section] : data["plugins"].items()) {
        SCOPED_TRACE(plugin);
        ASSERT_TRUE(config->plugins.contains(plugin));
        // Each section is re-parsed into plain json because the compiled plugins hold
        // nlohmann::json, while the data was read as ordered_json.
        EXPECT_EQ(config->plugins.at(plugin), nlohmann::json::parse(section.dump()));
    }

    auto const package = built_in_package_text();
    EXPECT_EQ(package.name, data["package"]["name"].get<std::string>());
    EXPECT_EQ(package.authors, data["package"]["authors"].get<std::string>());
    EXPECT_EQ(package.description, data["package"]["description"].get<std::string>());
    EXPECT_EQ(package.source_package_name, data["package"]["sourcePackageName"].get<std::string>());
}
