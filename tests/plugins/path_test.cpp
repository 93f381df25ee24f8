/*
 * Tests the path helpers: lexical normalising, joining and resolving, splitting into folder, name
 * and extension, and mapping base-directory names to folders below a temporary home. The
 * BaseDirectories fixture resolves a name in two steps, base_directory_from_name and then
 * resolve_directory for the app handle, and turns a failure into "error: " text, so that each case
 * compares as one string.
 */
#include "framework/plugins/path.h"
#include "tests/plugins/temporary_home.h"

#include <unistd.h>

namespace path = vellora::framework::plugins::path;
using vellora::framework::XdgAppHandle;
using vellora::tests::TemporaryHome;

TEST(PathArithmetic, NormalisesLexically) {
    // Normalising works on the text only: ".." above the root is dropped, while in a relative path
    // it is kept, so "../a/../../b" becomes "../../b"; an empty path becomes ".".
    for (auto const& [input, expected] : std::vector<std::pair<std::string, std::string>> {
             { "/a/b/../c/./d", "/a/c/d" },
             { "/a//b///", "/a/b" },
             { "/../..", "/" },
             { "/", "/" },
             { "../a/../../b", "../../b" },
             { "a/..", "." },
             { "", "." },
             { "/projects/novel/.vellor_project", "/projects/novel/.vellor_project" },
         }) {
        SCOPED_TRACE(input);
        EXPECT_EQ(path::normalize(input), expected);
    }
}

TEST(PathArithmetic, JoinsAndResolvesSegments) {
    EXPECT_EQ(path::join({ "/a/b", "c.md" }), "/a/b/c.md");
    // Empty segments add nothing and the trailing slash of "/a/b/" is not doubled, so "/a/b", ""
    // and "../c" normalise to "/a/c".
    EXPECT_EQ(path::join({ "/a/b/", "", "../c" }), "/a/c");
    EXPECT_EQ(path::join({ "/a", "/b" }), "/a/b") << "a later absolute segment is appended, not restarted";
    EXPECT_EQ(path::join({}), ".");

    // Unlike join, resolve starts again at "/b"; a path with no absolute segment is taken from the
    // current folder, as the next check shows.
    EXPECT_EQ(*path::resolve({ "/a", "/b", "c" }), "/b/c") << "resolving restarts at an absolute segment";
    auto const current = std::filesystem::current_path().string();
    EXPECT_EQ(*path::resolve({ "x", "../y" }), path::normalize(current + "/y"));
}

TEST(PathArithmetic, SplitsIntoFolderNameAndExtension) {
    struct Case {
        std::string input;
        std::optional<std::string> dirname, basename;
        std::string extname;
    };
    // The extension is what follows the last dot of the name, without the dot; a name that only
    // starts with a dot has none, so ".vellor_project" gives "".
    for (auto const& c : std::vector<Case> {
             { "/a/b/notes.vellor", "/a/b", "notes.vellor", "vellor" },
             { "/a/b/", "/a", "b", "" },
             { "/a", "/", "a", "" },
             { "/", std::nullopt, std::nullopt, "" },
             { "", std::nullopt, std::nullopt, "" },
             { "name.md", std::nullopt, "name.md", "md" },
             { "/p/.vellor_project", "/p", ".vellor_project", "" },
             { "/p/archive.tar.gz", "/p", "archive.tar.gz", "gz" },
         }) {
        SCOPED_TRACE(c.input);
        // dirname and basename answer a value or an error, and both sides are turned into
        // optionals, so one table compares success and failure alike.
        auto const folder = path::dirname(c.input);
        EXPECT_EQ(folder ? std::optional(*folder) : std::nullopt, c.dirname);
        auto const name = path::basename(c.input);
        EXPECT_EQ(name ? std::optional(*name) : std::nullopt, c.basename);
        EXPECT_EQ(path::extname(c.input), c.extname);
    }
    EXPECT_EQ(path::dirname("/").error(), "The path has no parent folder.");
    EXPECT_EQ(path::basename("/").error(), "The path has no last segment.");
    EXPECT_EQ(*path::basename("/a/Plan.vellor", ".vellor"), "Plan");
    EXPECT_EQ(*path::basename("/a/.vellor", ".vellor"), ".vellor") << "a name is never emptied";
    EXPECT_TRUE(path::is_absolute("/a"));
    EXPECT_FALSE(path::is_absolute("a/b"));
}

namespace {

class BaseDirectories : public TemporaryHome {
protected:
    std::string resolved(std::string_view name) {
        auto const directory = path::base_directory_from_name(name);
        EXPECT_TRUE(directory) << name;
        auto const found = path::resolve_directory(*directory, app, "com.vellora.app");
        return found ? *found : "error: " + found.error();
    }
    // Expected paths are spelt relative to the fixture's temporary root.
    std::string under(std::string const& relative) const { return (root() / relative).string(); }

    XdgAppHandle app { "com.vellora.app", "1.0.3" };
};

}

TEST_F(BaseDirectories, ComeFromTheEnvironmentAndTheUserFolderSettings) {
    // The user-dirs file places desktop relative to $HOME and download absolutely; document has no
    // entry and falls back to Documents below home.
    write("config/user-dirs.dirs",
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOWNLOAD_DIR=\"/elsewhere/downloads\"\n");
    // With TMPDIR unset, temp is expected to be /tmp.
    set_environment("TMPDIR", std::nullopt);
    for (auto const& [name, expected] : std::vector<std::pair<std::string, std::string>> {
             { "home", under("home") },
             { "desktop", under("home/Schreibtisch") },
             { "document", under("home/Documents") },
             { "download", "/elsewhere/downloads" },
             { "appData", under("data/com.vellora.app") },
             { "appLocalData", under("data/com.vellora.app") },
             { "appCache", under("cache/com.vellora.app") },
             { "appConfig", under("config/com.vellora.app") },
             { "appLog", under("data/com.vellora.app/logs") },
             { "temp", "/tmp" },
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(resolved(name), expected);
    }
    // Names are matched exactly, so a capitalised name is refused.
    EXPECT_FALSE(path::base_directory_from_name("Desktop"));
}

TEST_F(BaseDirectories, FallBackBelowHomeAndFailWithoutOne) {
    // A relative XDG_DATA_HOME is expected to be passed over for .local/share below home; this
    // test writes no user-dirs file, and desktop falls back to Desktop below home.
    set_environment("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(resolved("desktop"), under("home/Desktop"));
    EXPECT_EQ(resolved("appData"), under("home/.local/share/com.vellora.app"));

    set_environment("HOME", std::nullopt);
    // Without HOME the account's entry still names a home folder, as it does for every account here.
    EXPECT_FALSE(resolved("home").starts_with("error"));
    // With neither HOME nor XDG_DATA_HOME set, appData has no base, and the failure text is
    // "unknown path".
    set_environment("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(resolved("appData"), "error: unknown path");
}
