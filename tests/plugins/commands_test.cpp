/*
 * Drives the framework's plugins through a PluginHost inside a TemporaryHome and checks the exact
 * text each command answers, where a refusal is any answer that starts with "error: ". Each test
 * builds a host with only the plugins it needs, sends commands named "plugin:<plugin>|<command>"
 * with a JSON or raw body and CallOptions for window, origin and headers, and then looks at the
 * answer, the files under the test folder or the scripts the backend ran. Watcher and
 * single-instance tests call drain_until, which they rely on to run the host until their predicate
 * holds.
 */
#include "framework/plugins/deep_link.h"
#include "framework/plugins/plugins.h"
#include "tests/plugins/plugin_host.h"
#include "tests/plugins/temporary_home.h"

#include <algorithm>
#include <unistd.h>

namespace plugins = vellora::framework::plugins;
using vellora::framework::Json;
using vellora::framework::Origin;
using vellora::tests::CallOptions;
using vellora::tests::PluginHost;
using vellora::tests::TemporaryHome;

namespace {

// Fixture whose helpers turn paths inside the TemporaryHome root into absolute ones, because the
// file system commands refuse a relative path (see the refusal checked further down).
class Commands : public TemporaryHome {
protected:
    // Gives the absolute path as a string, so that it can be spliced into an expected answer, as
    // in the mkdir error that names at("project/x/y").
    std::string at(std::string const& relative) const { return (root() / relative).string(); }
    // A JSON text with paths of this test's folder in place of "@/": R"({"path": "@/a"})".
    std::string args(std::string text) const {
        // Each pass searches again from the start and replaces the first "@/" left with the root
        // and a slash, so "@/project/a" becomes "<root>/project/a"; the loop ends when no "@/"
        // remains.
        for (size_t found; (found = text.find("@/")) != std::string::npos;)
            text.replace(found, 2, root().string() + "/");
        return text;
    }
};

}

// The cases run in order on one folder and build on each other: the recursive mkdir makes a/b, the
// second write appends to give "one two", the copy is renamed to moved.md before it is read back,
// and the recursive remove is why the next exists answers false.
TEST_F(Commands, FileSystemCommandsTakeTheArgumentsTheClientSends) {
    PluginHost host({ plugins::fs_plugin() });
    write("project/notes.md", "# Notes");
    struct Case {
        char const* command;
        std::string body;
        std::string expected;
    };
    // The last three cases are refusals: mkdir without recursive fails on the missing parent x
    // with the system's reason, a string for `append` fails the type check, and an empty object
    // lacks the required `path`.
    for (auto const& c : std::vector<Case> {
             { "mkdir", args(R"({"path":"@/project/a/b","options":{"recursive":true}})"), "null" },
             { "write_text_file", args(R"({"path":"@/project/a/b/c.md","data":"one","options":{}})"), "null" },
             { "write_text_file", args(R"({"path":"@/project/a/b/c.md","data":" two","options":{"append":true}})"), "null" },
             { "read_text_file", args(R"({"path":"@/project/a/b/c.md"})"), "\"one two\"" },
             { "exists", args(R"({"path":"@/project/a/b/c.md"})"), "true" },
             { "copy_file", args(R"({"fromPath":"@/project/notes.md","toPath":"@/project/copy.md"})"), "null" },
             { "rename", args(R"({"oldPath":"@/project/copy.md","newPath":"@/project/moved.md"})"), "null" },
             { "read_file", args(R"({"path":"@/project/moved.md"})"), "bytes: # Notes" },
             { "read_dir", args(R"({"path":"@/project/a"})"), R"([{"isDirectory":true,"isFile":false,"isSymlink":false,"name":"b"}])" },
             { "remove", args(R"({"path":"@/project/a","options":{"recursive":true}})"), "null" },
             { "exists", args(R"({"path":"@/project/a"})"), "false" },
             { "mkdir", args(R"({"path":"@/project/x/y"})"), "error: Failed to create the folder \"" + at("project/x/y") + "\": No such file or directory" },
             { "write_text_file", args(R"({"path":"@/project/z.md","data":"z","options":{"append":"yes"}})"),
                 "error: Invalid argument `options` of command `plugin:fs|write_text_file`: `append` expected a boolean, got a string." },
             { "read_text_file", "{}", "error: Invalid argument `path` of command `plugin:fs|read_text_file`: the command is missing the required key `path`." },
         }) {
        // All cases share one EXPECT line, so the trace adds the command and body to a failure's
        // message.
        SCOPED_TRACE(std::string(c.command) + " " + c.body);
        EXPECT_EQ(host.call(std::string("plugin:fs|") + c.command, c.body), c.expected);
    }

    // stat is checked on its own because mtime changes with each run; a size of 7 is the byte
    // length of "# Notes".
    auto const status = Json::parse(host.call("plugin:fs|stat", args(R"({"path":"@/project/notes.md"})")));
    EXPECT_EQ(status["size"], 7);
    EXPECT_EQ(status["isFile"], true);
    EXPECT_TRUE(status["mtime"].is_number_integer());
}

// write_file takes its content as the raw body and its path, percent-encoded, in a header.
TEST_F(Commands, WriteFileTakesRawBytesWithItsPathInAHeader) {
    PluginHost host({ plugins::fs_plugin() });
    std::string const target = at("a file with spaces & ü.bin");
    std::string encoded;
    // Every byte of the UTF-8 path is kept when it is alphanumeric, '/', '.' or '-' and written as
    // %XX otherwise, so a space becomes %20 and the two bytes of ü become two escapes; escaped has
    // room for '%', two hex digits and the terminator.
    for (unsigned char c : target) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        encoded += std::isalnum(c) || c == '/' || c == '.' || c == '-' ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    // The body is three bytes that include a NUL, which is why it is built with an explicit length
    // rather than from a C string.
    CallOptions raw { .content_type = "application/octet-stream", .headers = { { "path", encoded }, { "options", R"({"create":true})" } } };
    EXPECT_EQ(host.call("plugin:fs|write_file", std::string("\x00\x01\xff", 3), raw), "null");
    EXPECT_EQ(read(target), std::string("\x00\x01\xff", 3));

    // Replacing the headers drops the path header, so the raw call is refused; the next call has
    // the path header but its default content type makes it a non-raw body, and is refused for
    // that.
    raw.headers = { { "options", "{}" } };
    EXPECT_EQ(host.call("plugin:fs|write_file", "x", raw), "error: The path header is missing.");
    EXPECT_EQ(host.call("plugin:fs|write_file", args(R"({"path":"@/x"})"), { .headers = { { "path", encoded } } }),
        "error: The file's content must be sent as raw bytes.");
}

// Default options (window "main", app origin) may write; the "pdf-export" window and a call of
// another origin are refused.
TEST_F(Commands, TheCapabilityDecidesEveryFileSystemCallBeforeItRuns) {
    PluginHost host({ plugins::fs_plugin() });
    auto const body = args(R"({"path":"@/secret.md","data":"x","options":{}})");
    for (auto const& [options, refused] : std::vector<std::pair<CallOptions, bool>> {
             { CallOptions {}, false },
             { CallOptions { .window = "pdf-export" }, true },
             { CallOptions { .origin = Origin::Other }, true } }) {
        SCOPED_TRACE(options.window + (options.origin == Origin::App ? " app" : " other"));
        // The file is removed before each case so that its existence afterwards reflects that call
        // alone.
        std::filesystem::remove(at("secret.md"));
        auto const answer = host.call("plugin:fs|write_text_file", body, options);
        EXPECT_EQ(answer.starts_with("error: "), refused) << answer;
        EXPECT_EQ(std::filesystem::exists(at("secret.md")), !refused);
    }
    // A path the scope cannot judge (a relative one) is refused too, and nothing is written.
    auto const relative = host.call("plugin:fs|write_text_file", R"({"path":"relative.md","data":"x","options":{}})");
    EXPECT_TRUE(relative.starts_with("error: ")) << relative;
    EXPECT_FALSE(std::filesystem::exists("relative.md"));
    // Every path of a two-path command is a target.
    write("secret.md", "x");
    // Only the destination is relative here; the source still existing shows the rename was
    // refused as a whole.
    auto const renamed = host.call("plugin:fs|rename", args(R"({"oldPath":"@/secret.md","newPath":"elsewhere.md"})"));
    EXPECT_TRUE(renamed.starts_with("error: ")) << renamed;
    EXPECT_TRUE(std::filesystem::exists(at("secret.md")));
}

// The page listens on the channel with handler 7 before the watch starts, and a change must then
// reach a script run in window "main" that names both the channel and the new file's path.
TEST_F(Commands, AWatcherReportsToTheWindowThatStartedItUnderItsChannel) {
    PluginHost host({ plugins::fs_plugin() });
    std::filesystem::create_directories(root() / "project/nested");
    ASSERT_EQ(host.call("plugin:event|listen", R"({"event":"fs-watch:abc","handler":7})"), "7");
    auto const id = host.call("plugin:fs|watch", args(R"({"paths":["@/project"],"options":{"recursive":true,"delayMs":20},"channel":"fs-watch:abc"})"));
    ASSERT_EQ(id, "1");
    write("project/nested/new.md", "x");
    auto const delivered = [&] {
        for (auto const& [label, script] : host.backend().scripts)
            if (label == "main" && script.find("fs-watch:abc") != std::string::npos && script.find(at("project/nested/new.md")) != std::string::npos)
                return true;
        return false;
    };
    // drain_until is expected to return true once the delivered predicate is met.
    EXPECT_TRUE(host.drain_until(delivered));

    // Another window cannot stop the watcher; the owner can, and a second unwatch finds the id
    // gone.
    EXPECT_EQ(host.call("plugin:fs|unwatch", R"({"id":1})", { .window = "other" }).substr(0, 7), "error: ") << "only its own window stops it";
    EXPECT_EQ(host.call("plugin:fs|unwatch", R"({"id":1})"), "null");
    EXPECT_EQ(host.call("plugin:fs|unwatch", R"({"id":1})"), "error: No watcher has the id 1.");
    EXPECT_EQ(host.call("plugin:fs|watch", args(R"({"paths":["@/project"],"options":{},"channel":"bad name!"})")),
        "error: Invalid argument `channel` of command `plugin:fs|watch`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

// The limit is 64 watchers per window, and refused calls take no id: after unwatching id 5 the
// next watch answers "65", not "201".
TEST_F(Commands, AWindowKeepsABoundedNumberOfWatchersAndLosesThemWithItsPage) {
    PluginHost host({ plugins::fs_plugin() });
    std::filesystem::create_directories(root() / "project");
    auto const watch = [&](std::string const& window) {
        return host.call("plugin:fs|watch", args(R"({"paths":["@/project"],"options":{},"channel":"fs-watch:a"})"), { .window = window });
    };
    std::vector<std::string> answers;
    for (int i = 0; i < 200; ++i)
        answers.push_back(watch("main"));
    // 200 calls less the 64 accepted leaves 136 refusals.
    auto const refused = std::ranges::count(answers, "error: Too many watchers: a window may keep 64 at a time.");
    EXPECT_EQ(refused, 200 - 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(answers[i], std::to_string(i + 1));
    // One stopped makes room again, and the others still report.
    EXPECT_EQ(host.call("plugin:fs|unwatch", R"({"id":5})"), "null");
    EXPECT_EQ(watch("main"), "65");
    ASSERT_EQ(host.call("plugin:event|listen", R"({"event":"fs-watch:a","handler":7})"), "7");
    write("project/new.md", "x");
    EXPECT_TRUE(host.drain_until([&] {
        return std::ranges::any_of(host.backend().scripts, [&](auto const& script) { return script.second.find(at("project/new.md")) != std::string::npos; });
    }));

    // A new page in the window: its watchers are gone, and it has the whole room again.
    host.app().page_changed("main");
    EXPECT_EQ(host.call("plugin:fs|unwatch", R"({"id":1})"), "error: No watcher has the id 1.");
    EXPECT_EQ(host.call("plugin:fs|unwatch", R"({"id":65})"), "error: No watcher has the id 65.");
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(watch("main"), std::to_string(66 + i));
}

// Loading the same name again returns the same rid and keeps the first call's autoSave false; get
// answers a pair of the value and whether the key is present, so a key set to null gives
// [null,true] and an absent one [null,false].
TEST_F(Commands, StoreCommandsKeepValuesAndSaveTheDirtyOnesAtExit) {
    PluginHost host({ plugins::store_plugin() });
    auto const rid = host.call("plugin:store|load", R"({"path":"layout.json","autoSave":false})");
    ASSERT_EQ(rid, "1");
    EXPECT_EQ(host.call("plugin:store|load", R"({"path":"layout.json","autoSave":true})"), "1") << "the first load decides";
    EXPECT_EQ(host.call("plugin:store|set", R"({"rid":1,"key":"workspace-layout","value":{"left":30}})"), "null");
    EXPECT_EQ(host.call("plugin:store|set", R"({"rid":1,"key":"cleared","value":null})"), "null");
    EXPECT_EQ(host.call("plugin:store|get", R"({"rid":1,"key":"workspace-layout"})"), R"([{"left":30},true])");
    EXPECT_EQ(host.call("plugin:store|get", R"({"rid":1,"key":"cleared"})"), "[null,true]");
    EXPECT_EQ(host.call("plugin:store|get", R"({"rid":1,"key":"missing"})"), "[null,false]");
    EXPECT_EQ(host.call("plugin:store|has", R"({"rid":1,"key":"cleared"})"), "true");
    EXPECT_EQ(host.call("plugin:store|delete", R"({"rid":1,"key":"cleared"})"), "true");
    EXPECT_EQ(host.call("plugin:store|keys", R"({"rid":1})"), R"(["workspace-layout"])");
    EXPECT_EQ(host.call("plugin:store|load", R"({"path":"../outside.json"})"), "error: The store name \"../outside.json\" is not a plain file name.");
    EXPECT_EQ(host.call("plugin:store|load", R"({"path":"x.json","autoSave":"soon"})"),
        "error: Invalid argument `autoSave` of command `plugin:store|load`: expected a boolean or a delay in milliseconds, got a string.");

    // The file is not on disk until run returns, and is then written with only the keys left after
    // the delete, although autoSave was false.
    auto const file = root() / "data/com.vellora.app/layout.json";
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(host.app().run(), 0);
    EXPECT_EQ(Json::parse(read(file)), Json({ { "workspace-layout", { { "left", 30 } } } }));
}

// e.g. join applies "../c" to "/a/b" to give "/a/c/d.md", extname keeps only the last extension
// and without its dot ("gz"), and the base directories resolve under the test root.
TEST_F(Commands, PathAndAppCommandsAnswerFromTheApplication) {
    PluginHost host({ plugins::path_plugin(), plugins::app_plugin() });
    struct Case {
        std::string command, body, expected;
    };
    for (auto const& c : std::vector<Case> {
             { "path|join", R"({"paths":["/a/b","../c","d.md"]})", "\"/a/c/d.md\"" },
             { "path|normalize", R"({"path":"/a/./b//c/.."})", "\"/a/b\"" },
             { "path|dirname", R"({"path":"/a/b.md"})", "\"/a\"" },
             { "path|dirname", R"({"path":"/"})", "error: The path has no parent folder." },
             { "path|basename", R"({"path":"/a/Plan.vellor","ext":".vellor"})", "\"Plan\"" },
             { "path|basename", R"({"path":"/a/Plan.vellor","ext":null})", "\"Plan.vellor\"" },
             { "path|extname", R"({"path":"/a/b.tar.gz"})", "\"gz\"" },
             { "path|is_absolute", R"({"path":"a/b"})", "false" },
             { "path|resolve", R"({"paths":["/a","b"]})", "\"/a/b\"" },
             { "path|resolve_directory", R"({"directory":"appData"})", "\"" + at("data/com.vellora.app") + "\"" },
             { "path|resolve_directory", R"({"directory":"home"})", "\"" + at("home") + "\"" },
             { "path|resolve_directory", R"({"directory":"music"})",
                 "error: Invalid argument `directory` of command `plugin:path|resolve_directory`: unknown base directory \"music\"." },
             { "app|name", "{}", "\"Vellora\"" },
             { "app|version", "{}", "\"1.0.3\"" },
         }) {
        SCOPED_TRACE(c.command + " " + c.body);
        EXPECT_EQ(host.call("plugin:" + c.command, c.body), c.expected);
    }
}

// An endpoint given over plain HTTP fails the settings check, so the host is built with an error
// and no updater.
TEST_F(Commands, TheUpdaterNeedsSettingsThatFit) {
    PluginHost host({ plugins::updater_plugin({ { "endpoints", { "http://example.com/latest.json" } }, { "pubkey", "x" } }) });
    ASSERT_TRUE(host.build_error());
    EXPECT_EQ(*host.build_error(), "The updater settings are invalid: every endpoint must be an HTTPS address.");
}

TEST_F(Commands, DeepLinksOfALaterLaunchAreAnnouncedToNativeListeners) {
    PluginHost host({ plugins::deep_link_plugin({ { "desktop", { { "schemes", { "vellora" } } } } }) });
    std::vector<Json> announced;
    host.app().listen(plugins::deep_link::new_url_event, [&](Json const& payload) { announced.push_back(payload); });
    plugins::announce_deep_link(host.app(), { "vellora", "notes.md" });
    plugins::announce_deep_link(host.app(), { "vellora", "VELLORA://open?doc=1" });
    EXPECT_EQ(announced, std::vector<Json> { Json::array({ "vellora://open?doc=1" }) });
    EXPECT_EQ(plugins::current_deep_link(host.app()), "vellora://open?doc=1");
    EXPECT_EQ(host.call("plugin:deep-link|get_current"), "error: Command \"plugin:deep-link|get_current\" is not allowed in window \"main\".")
        << "the page may not ask the deep-link plugin anything";
}

TEST_F(Commands, ALaterBuildHandsItsLaunchToTheRunningInstance) {
    // The process id in the identifier keeps concurrent test runs from meeting each other's
    // instance.
    auto const identifier = "com.vellora.test-" + std::to_string(::getpid());
    std::vector<std::pair<std::vector<std::string>, std::string>> received;
    plugins::SingleInstanceOptions first;
    first.on_second_instance = [&](vellora::framework::App&, std::vector<std::string> argv, std::string cwd) { received.emplace_back(std::move(argv), std::move(cwd)); };
    PluginHost running({ plugins::single_instance_plugin(std::move(first)) }, identifier);
    ASSERT_FALSE(running.build_error());

    bool handed_over = false;
    plugins::SingleInstanceOptions second;
    second.on_handed_over = [&] { handed_over = true; };
    // The later host, built with the same identifier, hands its launch over, calls on_handed_over
    // and ends its build with an error instead of running.
    PluginHost later({ plugins::single_instance_plugin(std::move(second)) }, identifier);
    EXPECT_TRUE(handed_over);
    EXPECT_EQ(later.build_error(), "The running instance has taken over this launch.");

    // The running host has to be drained before on_second_instance sees the later launch's
    // arguments and working folder.
    ASSERT_TRUE(running.drain_until([&] { return !received.empty(); }));
    EXPECT_FALSE(received[0].first.empty()) << "the later launch's own arguments";
    EXPECT_EQ(received[0].second, std::filesystem::current_path().string());
}
