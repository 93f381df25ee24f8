/*
 * Checks the wording of the quit question and the list of unsaved documents that the main page
 * reports. The list is set by command, replaced whole on each call, kept when the argument is
 * invalid, and cleared when the page reloads. With the list empty, a quit closes main at once.
 */
#include "src/unsaved_changes.h"
#include "tests/plugins/temporary_home.h"
#include "tests/shell/shell_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellora::tests {

TEST(UnsavedChanges, TheQuestionNamesEveryDocumentByItsFileName) {
    // Only the last path component is shown. Two names join with "and"; three use commas and a
    // final "and".
    for (auto const& [paths, question] : std::vector<std::pair<std::vector<std::string>, std::string>> {
             { { "/w/Plan.vellor" }, "Plan.vellor has changes that could not be saved. Quit anyway?" },
             { { "/w/Plan.vellor", "/x/notes.md" }, "Plan.vellor and notes.md have changes that could not be saved. Quit anyway?" },
             { { "/a/A.vellor", "/b/B.vellor", "/c/C.vellor" }, "A.vellor, B.vellor and C.vellor have changes that could not be saved. Quit anyway?" },
         }) {
        SCOPED_TRACE(question);
        EXPECT_EQ(unsaved_changes::quit_question(paths), question);
    }
}

class UnsavedDocuments : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        host.emplace();
    }
    std::vector<std::string> paths() { return host->app().state<unsaved_changes::UnsavedChanges>().value()->paths(); }

    std::optional<ShellHost> host;
};

TEST_F(UnsavedDocuments, AreNamedByTheirWindowsPageAndGoWithThePage) {
    EXPECT_EQ(host->call("set_unsaved_documents", R"({"paths":["/w/Plan.vellor","/x/notes.md"]})"), "null");
    EXPECT_EQ(paths(), (std::vector<std::string> { "/w/Plan.vellor", "/x/notes.md" }));
    // A string where an array belongs fails argument parsing, and the list stays as it was.
    EXPECT_TRUE(host->call("set_unsaved_documents", R"({"paths":"/w/Plan.vellor"})").starts_with("error: Invalid argument `paths` of command `set_unsaved_documents`: "));
    EXPECT_EQ(paths(), (std::vector<std::string> { "/w/Plan.vellor", "/x/notes.md" }));
    // Each call replaces the list instead of adding to it.
    EXPECT_EQ(host->call("set_unsaved_documents", R"({"paths":["/w/Plan.vellor"]})"), "null");
    EXPECT_EQ(paths(), (std::vector<std::string> { "/w/Plan.vellor" }));
    // A reloaded page starts with nothing unsaved.
    host->app().page_changed("main");
    EXPECT_EQ(paths(), std::vector<std::string> {});
}

TEST_F(UnsavedDocuments, WithNoneAQuitGoesAtOnce) {
    EXPECT_EQ(host->call("set_unsaved_documents", R"({"paths":[]})"), "null");
    // With nothing unsaved there is no question to ask, so the request closes main straight away.
    host->app().request_quit("main");
    EXPECT_FALSE(host->app().has_window("main"));
}

}
