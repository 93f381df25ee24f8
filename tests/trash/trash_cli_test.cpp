// Our bin beside Debian's trash-cli, which reads and writes the same folders by the same specification:
// what we trash it lists and restores, and what it trashes we restore.
#include "src/trash.h"
#include "tests/trash/trash_home.h"

#include <gtest/gtest.h>

namespace vellora::tests {

namespace fs = std::filesystem;

class TrashCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (run_program({ "trash-list", "--version" }).status != 0)
            GTEST_SKIP() << "trash-cli is not installed (scripts/test installs it)";
    }
};

TEST_F(TrashCli, ListsAndRestoresWhatWeTrashed) {
    auto const folder = test_folder();
    auto const path = folder / "Field notes – ü.vellor";
    write_text(path, "ours");
    ASSERT_TRUE(trash::move_to_trash(path.native()));

    auto const info = trash::parse_trash_info(*read_text(home_trash() / "info" / (path.filename().native() + ".trashinfo")));
    ASSERT_TRUE(info && info->deletion_time);
    char date[32];
    std::time_t const deleted = *info->deletion_time;
    std::tm local {};
    ::localtime_r(&deleted, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    auto const listed = run_program({ "trash-list" });
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find(std::string(date) + " " + path.native() + "\n"), std::string::npos) << listed.output;

    // Its prompt lists the items trashed from the folder; the only one is number 0.
    auto const restored = run_program({ "trash-restore", folder.native() }, "0\n", folder);
    ASSERT_EQ(restored.status, 0) << restored.output;
    EXPECT_EQ(read_text(path), "ours");
    EXPECT_EQ(trash::restore_from_trash(path.native()).error(), "That item is no longer in the trash.");
}

TEST_F(TrashCli, WeRestoreWhatItTrashed) {
    auto const folder = test_folder();
    auto const path = folder / "50% of it.md";
    write_text(path, "theirs");
    auto const put = run_program({ "trash-put", path.native() });
    ASSERT_EQ(put.status, 0) << put.output;
    ASSERT_FALSE(fs::exists(path));
    auto const restored = trash::restore_from_trash(path.native());
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(read_text(path), "theirs");
    EXPECT_EQ(run_program({ "trash-list" }).output.find(path.native()), std::string::npos);
}

}
