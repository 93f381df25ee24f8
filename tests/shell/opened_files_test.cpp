/*
 * Tests how command-line paths become open requests. joined_path joins an argument to the launch
 * folder and normalises the text alone, and collect_existing_files keeps the existing regular
 * files. on_second_instance queues a later launch's files, emits events and brings window main
 * forward, and the deep-link helpers take only arrays of absolute URLs. The fixture builds a work
 * folder in a temporary home holding files, a subfolder, a name that is not valid UTF-8 and two
 * symlinks, one of them broken.
 */
#include "src/opened_files.h"
#include "tests/plugins/temporary_home.h"
#include "tests/shell/shell_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace vellora::tests {

namespace fs = std::filesystem;
using opened_files::OpenedFiles;

// Dots and doubled slashes are resolved in the text alone. Going above the root stops at "/", so
// "../../../past-the-root.md" from "/projects/sub" gives "/past-the-root.md".
TEST(OpenedFilePaths, JoinToTheLaunchFolderAndNormaliseByTheTextAlone) {
    struct Case {
        char const* cwd;
        char const* argument;
        char const* path;
    } const cases[] = {
        { "/projects", "a.vellor", "/projects/a.vellor" },
        { "/projects", "./docs/../a.vellor", "/projects/a.vellor" },
        { "/projects/", "docs//a.vellor", "/projects/docs/a.vellor" },
        { "/projects", "/abs//x/./y.md", "/abs/x/y.md" },
        { "/projects", "//tmp//a.md", "/tmp/a.md" },
        { "/projects", "../up.md", "/up.md" },
        { "/projects/sub", "../../../past-the-root.md", "/past-the-root.md" },
        // The launch's folder could not be read: a relative argument stays relative.
        { "", "./a.vellor", "a.vellor" },
        { "", "/a.vellor", "/a.vellor" },
    };
    for (auto const& [cwd, argument, path] : cases) {
        SCOPED_TRACE(std::string(cwd) + " + " + argument);
        EXPECT_EQ(opened_files::joined_path(cwd, argument), path);
    }
}

// Builds the work folder before each test.
class OpenedFilesTest : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        work = root() / "work";
        write("work/docs/a.vellor", "a");
        write("work/b.md", "b");
        // The name holds the single byte "\xe9", which is not valid UTF-8 on its own, as a raw
        // byte.
        write("work/caf\xe9.md", "c");
        fs::create_directories(work / "folder");
        // link.md points at b.md through a relative target; broken.md points at a name that does
        // not exist.
        fs::create_symlink("b.md", work / "link.md");
        fs::create_symlink("gone.md", work / "broken.md");
    }

    // The absolute text of a name inside the work folder.
    std::string in_work(std::string const& name) const { return (work / name).string(); }

    fs::path work;
};

TEST_F(OpenedFilesTest, KeepsExistingRegularFilesInArgumentOrderAsAbsoluteText) {
    // Relative arguments are resolved against the work folder passed as the second argument.
    auto const files = opened_files::collect_existing_files(
        {
            in_work("b.md"),  // the program's own path, whatever it names
            "docs/./a.vellor",
            in_work("b.md"),
            "folder",
            "missing.md",
            "vellora://open",
            "link.md",
            "broken.md",
            "docs/../b.md",
            "caf\xe9.md",
        },
        work.string());
    // The folder, the missing file, the URL and the broken link are dropped. link.md is kept under
    // its own name, not its target's, "docs/../b.md" becomes b.md, and duplicates stay. The name
    // that is not valid UTF-8 comes back with U+FFFD in place of the byte.
    EXPECT_EQ(files, (std::vector<std::string> { in_work("docs/a.vellor"), in_work("b.md"), in_work("link.md"), in_work("b.md"), in_work("caf\uFFFD.md") }));
}

TEST_F(OpenedFilesTest, ALaterLaunchQueuesItsFilesAndBringsTheWindowForward) {
    // Each bringing forward logs unminimize, show and focus of window main, in that order.
    std::vector<std::string> const focus = { "unminimize main", "show main", "focus main" };
    auto const twice = [&] {
        auto log = focus;
        log.insert(log.end(), focus.begin(), focus.end());
        return log;
    }();
    // Each case gives the arguments after the program path, what take() must return afterwards,
    // the events emitted and the backend log.
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        std::vector<std::string> queued;
        std::vector<std::string> events;
        std::vector<std::string> log;
    } const cases[] = {
        { "one relative file", { "docs/a.vellor" }, { in_work("docs/a.vellor") }, { "opened-files null" }, twice },
        { "no arguments", {}, {}, {}, focus },
        { "a folder and a missing file", { "folder", "nothing.md" }, {}, {}, focus },
        // The link is announced and brings the window forward on its own; step two does so again.
        { "a link alone", { "vellora://open/x" }, {}, { R"(deep-link://new-url ["vellora://open/x"])" }, twice },
        // A link among other arguments is not one the deep-link plugin takes; the file is queued.
        { "a relative file and a link", { "./docs/../b.md", "vellora://open/x" }, { in_work("b.md") }, { "opened-files null" }, twice },
    };
    // Each case gets a fresh host, so its queue, events and log start empty.
    for (auto const& [name, arguments, queued, events, log] : cases) {
        SCOPED_TRACE(name);
        ShellHost host;
        host.listen_to(opened_files::opened_files_event);
        host.listen_to("deep-link://new-url");
        std::vector<std::string> argv { "/usr/bin/vellora" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        opened_files::on_second_instance(host.app(), argv, work.string());
        // take() drains the queue, so this reads exactly what the one launch queued.
        EXPECT_EQ(host.app().state<OpenedFiles>().value()->take(), queued);
        EXPECT_EQ(host.events(), events);
        EXPECT_EQ(host.backend().log, log);
    }
}

// Duplicates are not merged. The launch folder matters only for relative arguments, so the second
// call's absolute path ignores "/elsewhere".
TEST_F(OpenedFilesTest, AFileHandedOverTwiceIsQueuedTwice) {
    ShellHost host;
    opened_files::on_second_instance(host.app(), { "vellora", "b.md" }, work.string());
    opened_files::on_second_instance(host.app(), { "vellora", in_work("b.md") }, "/elsewhere");
    EXPECT_EQ(host.call("take_opened_files"), nlohmann::json({ in_work("b.md"), in_work("b.md") }).dump());
}

// Usable means a JSON array whose every element is an absolute URL; an empty array counts as
// usable.
TEST(DeepLinkPayload, OnlyAnArrayOfAbsoluteUrlsIsUsable) {
    struct Case {
        char const* payload;
        bool usable;
    } const cases[] = {
        { "[]", true },
        { R"(["vellora://open"])", true },
        { R"(["vellora://open/a?b=c", "https://example.com/x"])", true },
        { R"("vellora://open")", false },
        { R"(["not a url"])", false },
        { R"(["relative/path"])", false },
        { R"(["vellora://open", 1])", false },
        { R"({"url":"vellora://open"})", false },
        { "null", false },
    };
    for (auto const& [payload, usable] : cases) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(opened_files::is_usable_deep_link_payload(nlohmann::json::parse(payload)), usable);
    }
}

using DeepLinkHandler = TemporaryHome;

// A lone string is not usable and changes nothing. An empty array is usable and brings window main
// forward, with no event emitted and nothing queued.
TEST_F(DeepLinkHandler, AUsablePayloadBringsTheWindowForwardAndNothingElse) {
    ShellHost host;
    host.listen_to(opened_files::opened_files_event);
    opened_files::on_deep_link(host.app(), nlohmann::json::parse(R"("vellora://open")"));
    EXPECT_TRUE(host.backend().log.empty());
    opened_files::on_deep_link(host.app(), nlohmann::json::array());
    EXPECT_EQ(host.backend().log, (std::vector<std::string> { "unminimize main", "show main", "focus main" }));
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(host.app().state<OpenedFiles>().value()->take().empty());
}

}
