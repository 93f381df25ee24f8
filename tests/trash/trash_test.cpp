/*
 * Tests the trash facility on three levels: reading info files and deletion dates, matching a
 * receipt path against trashed items and choosing one, and the move_to_trash and
 * restore_from_trash commands working on the real home trash of the shared test home. Table-driven
 * cases run fixed inputs through SCOPED_TRACE, so a failure names its case. Command tests make
 * files in their own test folder, trash and restore them, and look into the info and files folders
 * of home_trash directly. The other-volume fixture mounts an ext4 image and a tmpfs, which needs
 * root, and skips otherwise; TearDown detaches every mount it recorded.
 */
#include "src/trash.h"
#include "tests/trash/trash_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vellora::tests {

namespace fs = std::filesystem;
using namespace vellora::trash;

// The exact error restore_from_trash gives when no trashed item matches the receipt.
static std::string const no_longer = "That item is no longer in the trash.";

// Trashings within one tick of the file system's clock would tie on every key but the name.
static void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The error_code overload makes a missing or unreadable folder count as 0 instead of throwing.
static std::size_t count_entries(fs::path const& folder) {
    std::error_code missing;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(folder, missing); !missing && it != fs::directory_iterator(); ++it)
        ++count;
    return count;
}

// A case with no path must fail to parse; dated says whether a deletion time is expected. The
// table shows the rules: the first Path wins, keys after another group header are ignored (so that
// DeletionDate leaves the item undated), the group must come first with no keys before it, an
// empty Path fails, and escapes decode in either letter case while malformed ones such as %zz stay
// as written.
TEST(TrashInfo, ReadsTheTrashGroupsFirstPathAndDate) {
    struct Case {
        char const* text;
        std::optional<std::string> path;
        bool dated;
    } const cases[] = {
        { "[Trash Info]\nPath=/home/a/Notes.vellor\nDeletionDate=2026-01-02T03:04:05\n", "/home/a/Notes.vellor", true },
        { "[Trash Info]\r\nPath=/a%20b\r\nDeletionDate=20260102T03:04:05\r\n", "/a b", true },
        { "[Trash Info]\nPath=/%c3%bc%C3%BC/50%25/50%/%zz%2\n", "/\xC3\xBC\xC3\xBC/50%/50%/%zz%2", false },
        { "# written by hand\n\n[Trash Info]\nDeletionDate=2026-01-02T03:04:05\nPath=/first\nPath=/second\n", "/first", true },
        { "[Trash Info]\nPath=project/x\n", "project/x", false },
        { "[Trash Info]\nPath=/x\nDeletionDate=yesterday\n", "/x", false },
        { "[Trash Info]\nPath=/x\n[Other]\nPath=/y\nDeletionDate=2026-01-02T03:04:05\n", "/x", false },
        { "[Trash Info]\nName=/x\n", std::nullopt, false },
        { "[Trash Info]\nPath=\n", std::nullopt, false },
        { "[Other]\n[Trash Info]\nPath=/x\n", std::nullopt, false },
        { "Path=/x\n[Trash Info]\n", std::nullopt, false },
        { "", std::nullopt, false },
    };
    for (auto const& [text, path, dated] : cases) {
        SCOPED_TRACE(text);
        auto const info = parse_trash_info(text);
        // Asserting here stops the loop before *path is read for a case that should fail.
        ASSERT_EQ(info.has_value(), path.has_value());
        if (!info)
            continue;
        EXPECT_EQ(info->path, *path);
        EXPECT_EQ(info->deletion_time.has_value(), dated);
    }
}

TEST(TrashInfo, DeletionDatesInBothFormsAreLocalTime) {
    auto const extended = parse_deletion_date("2026-12-16T12:21:25");
    ASSERT_TRUE(extended);
    // The extended and the basic date form give the same instant, and one second later gives
    // exactly one more.
    EXPECT_EQ(parse_deletion_date("20261216T12:21:25"), extended);
    EXPECT_EQ(parse_deletion_date("2026-12-16T12:21:26"), *extended + 1);
    std::time_t const seconds = *extended;
    std::tm local {};
    ::localtime_r(&seconds, &local);
    // Turning the result back through localtime_r yields 12:21, so the date was read as local
    // time.
    EXPECT_EQ(local.tm_hour, 12);
    EXPECT_EQ(local.tm_min, 21);
    // Rejected: empty, date only, a space instead of T, month 13, hour 24, a zone suffix, a
    // non-digit second, and a dash in place of T.
    for (char const* bad : { "", "2026-12-16", "2026-12-16 12:21:25", "2026-13-16T12:21:25", "2026-12-16T24:00:00",
             "2026-12-16T12:21:25Z", "2026-12-16T12:21:2x", "20261216-12:21:25" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_deletion_date(bad));
    }
}

// Backslashes count as separators, and doubled slashes, "." and a trailing slash are ignored;
// letter case matters, and ".." is compared as a name, so /home/a/../b differs from /home/b.
TEST(TrashReceipt, PathsMatchComponentByComponent) {
    struct Case {
        char const* left;
        char const* right;
        bool same;
    } const cases[] = {
        { "/home/a/Notes.vellor", "/home/a/Notes.vellor", true },
        { "/home/a/Notes.vellor", "\\home\\a\\Notes.vellor", true },
        { "/home/a/Folder", "/home/a/Folder/", true },
        { "/home//a/./Folder", "/home/a/Folder", true },
        { "/home/a/Notes.vellor", "/home/a/notes.vellor", false },
        { "/home/a/Notes", "/home/a/Notes.vellor", false },
        { "/home/a/b", "/home/a", false },
        { "/home/a/../b", "/home/b", false },
    };
    for (auto const& [left, right, same] : cases) {
        SCOPED_TRACE(std::string(left) + " | " + right);
        EXPECT_EQ(same_path(left, right), same);
    }
}

// Expected order: a later deletion time wins, then a later info file change, then a later
// folder_order, then a later name; chosen is the index into items. An undated item (deletion time
// 0) loses to one dated 1 even with a newer info file.
TEST(TrashReceipt, TheLatestMatchingItemInListingOrderIsChosen) {
    auto const item = [](std::string path, std::int64_t deleted, std::int64_t modified, std::size_t folder, std::string name) {
        return TrashItem { .trash_folder = "/t", .name = std::move(name), .original_path = std::move(path), .deletion_time = deleted, .info_modified_ns = modified, .folder_order = folder };
    };
    std::string const receipt = "/p/Notes.vellor";
    struct Case {
        char const* what;
        std::vector<TrashItem> items;
        std::optional<std::size_t> chosen;
    } const cases[] = {
        { "none matches", { item("/p/Other.vellor", 9, 0, 0, "a") }, std::nullopt },
        { "later deletion", { item(receipt, 10, 0, 0, "a"), item(receipt, 9, 5, 0, "b") }, 0 },
        { "same second: later info file", { item(receipt, 10, 7, 0, "a"), item(receipt, 10, 3, 0, "b") }, 0 },
        { "same instant: later folder", { item(receipt, 10, 7, 1, "a"), item(receipt, 10, 7, 0, "b") }, 0 },
        { "same instant and folder: later name", { item(receipt, 10, 7, 0, "b"), item(receipt, 10, 7, 0, "a") }, 0 },
        { "undated counts as oldest", { item(receipt, 0, 9, 0, "a"), item(receipt, 1, 0, 0, "b") }, 1 },
        { "another spelling", { item("/p//Notes.vellor/", 1, 0, 0, "a"), item("/p/notes.vellor", 2, 0, 0, "b") }, 0 },
    };
    for (auto const& [what, items, chosen] : cases) {
        SCOPED_TRACE(what);
        // The single receipt is passed as a one-element span.
        EXPECT_EQ(select_trash_item(items, std::span(&receipt, 1)), chosen);
    }
}

TEST(TrashCommands, ATrashedFileComesBackAndItsInfoFileGoes) {
    auto const path = test_folder() / "Notes.vellor";
    write_text(path, "notes");
    // The receipt returned is the trashed path itself.
    auto const receipt = move_to_trash(path.native());
    ASSERT_TRUE(receipt) << receipt.error();
    EXPECT_EQ(*receipt, path.native());
    EXPECT_FALSE(fs::exists(path));
    // The info file is named after the item's name with .trashinfo added.
    auto const info = read_text(home_trash() / "info" / "Notes.vellor.trashinfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(parse_trash_info(*info)->path, path.native());

    auto const restored = restore_from_trash(*receipt);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(read_text(path), "notes");
    EXPECT_FALSE(fs::exists(home_trash() / "info" / "Notes.vellor.trashinfo"));
    EXPECT_FALSE(fs::exists(home_trash() / "files" / "Notes.vellor"));
    // Nothing of it is left in the bin.
    EXPECT_EQ(restore_from_trash(*receipt).error(), no_longer);
}

TEST(TrashCommands, TwoItemsWithOnePathBringBackTheLaterAndNeverOverwrite) {
    auto const path = test_folder() / "Draft.vellor";
    write_text(path, "first");
    ASSERT_TRUE(move_to_trash(path.native()));
    // The pause keeps the two trashings from tying on time, so the second is the later one.
    next_tick();
    write_text(path, "second");
    ASSERT_TRUE(move_to_trash(path.native()));

    ASSERT_TRUE(restore_from_trash(path.native()));
    EXPECT_EQ(read_text(path), "second");
    // The earlier one is next, but its place is taken: the facility refuses and keeps it.
    auto const refused = restore_from_trash(path.native());
    ASSERT_FALSE(refused);
    // The error text ends in the system's message for an existing target.
    EXPECT_EQ(refused.error(), "Error restoring " + path.native() + ": File exists");
    EXPECT_EQ(read_text(path), "second");
    // Once the place is free, the earlier item is the only match and comes back.
    fs::remove(path);
    ASSERT_TRUE(restore_from_trash(path.native()));
    EXPECT_EQ(read_text(path), "first");
}

TEST(TrashCommands, AFileMadeAtTheOriginalPathIsNeverReplaced) {
    auto const folder = test_folder();
    auto const path = folder / "Chapter";
    write_text(path / "one.vellor", "one");
    ASSERT_TRUE(move_to_trash(path.native()));
    // A folder was trashed and a plain file now holds its path.
    write_text(path, "a file now");
    auto const refused = restore_from_trash(path.native());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Error restoring " + path.native() + ": File exists");
    EXPECT_EQ(read_text(path), "a file now");
    // An empty folder in its place is not replaced either, though rename(2) would replace it.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(restore_from_trash(path.native()).error(), "Error restoring " + path.native() + ": File exists");
    fs::remove(path);
    ASSERT_TRUE(restore_from_trash(path.native()));
    EXPECT_EQ(read_text(path / "one.vellor"), "one");
}

TEST(TrashCommands, ReceiptsMatchInOtherSpellingsButNotInOtherCase) {
    auto const folder = test_folder();
    auto const path = folder / "Outline.vellor";
    write_text(path, "outline");
    ASSERT_TRUE(move_to_trash(path.native()));
    std::string other_case = path.native();
    // "Outline.vellor" is 14 characters, so size() - 14 is its capital O; writing o gives the same
    // path in other case.
    other_case.replace(other_case.size() - 14, 1, "o");
    EXPECT_EQ(restore_from_trash(other_case).error(), no_longer);
    std::string backslashed = path.native();
    // Every separator turned into a backslash still matches.
    std::ranges::replace(backslashed, '/', '\\');
    ASSERT_TRUE(restore_from_trash(backslashed));
    EXPECT_EQ(read_text(path), "outline");

    ASSERT_TRUE(move_to_trash(path.native()));
    // This spelling carries a "." component and a trailing slash, and still names the same item.
    ASSERT_TRUE(restore_from_trash((folder / "." / "" / "Outline.vellor").native() + "/"));
    EXPECT_EQ(read_text(path), "outline");
}

TEST(TrashCommands, EncodedAndNonAsciiNamesAndFoldersComeBack) {
    auto const folder = test_folder();
    // Names with percent signs, a literal %20, spaces, non-ASCII letters and characters such as ;
    // & = ? must survive the percent-encoding in the info file; names starting with Folder are
    // made as folders holding a nested file.
    for (std::string const name : { "50% off #1.md", "a b%20c", "Übersicht – ü.vellor", "semi;colon&x=y?.txt", "Folder with files" }) {
        SCOPED_TRACE(name);
        auto const path = folder / name;
        bool const is_folder = name.starts_with("Folder");
        write_text(is_folder ? path / "inner" / "deep.vellor" : path, name);
        ASSERT_TRUE(move_to_trash(path.native()));
        EXPECT_FALSE(fs::exists(path));
        ASSERT_TRUE(restore_from_trash(path.native()));
        EXPECT_EQ(read_text(is_folder ? path / "inner" / "deep.vellor" : path), name);
    }
}

TEST(TrashCommands, AnItemWhoseFolderIsGoneComesBackIntoARecreatedFolder) {
    auto const folder = test_folder() / "Essays" / "2026";
    auto const path = folder / "Spring.vellor";
    write_text(path, "spring");
    ASSERT_TRUE(move_to_trash(path.native()));
    // Removing Essays takes both levels away, so restoring must recreate them.
    fs::remove_all(folder.parent_path());
    ASSERT_TRUE(restore_from_trash(path.native()));
    EXPECT_EQ(read_text(path), "spring");
}

TEST(TrashCommands, EmptiedItemsAndInfoFilesWithoutTheirItemAreNotInTheTrash) {
    auto const path = test_folder() / "Gone.vellor";
    write_text(path, "older");
    ASSERT_TRUE(move_to_trash(path.native()));
    next_tick();
    write_text(path, "newer");
    ASSERT_TRUE(move_to_trash(path.native()));
    // Emptied by another program: the newest item's entry is gone and only its info file is left,
    // as it also is for a moment while another program trashes.
    fs::remove(home_trash() / "files" / "Gone.2.vellor");
    ASSERT_TRUE(fs::exists(home_trash() / "info" / "Gone.2.vellor.trashinfo"));
    // The info file without its item is passed over, and the older item is chosen.
    ASSERT_TRUE(restore_from_trash(path.native()));
    EXPECT_EQ(read_text(path), "older");
    // Info file and item both gone.
    fs::remove(path);
    fs::remove(home_trash() / "info" / "Gone.2.vellor.trashinfo");
    EXPECT_EQ(restore_from_trash(path.native()).error(), no_longer);
}

TEST(TrashCommands, AMissingPathIsRefusedWithGiosText) {
    auto const path = test_folder() / "Missing.vellor";
    // GIO's own error text is passed through unchanged.
    EXPECT_EQ(move_to_trash(path.native()).error(), "Error trashing file " + path.native() + ": No such file or directory");
}

// Another volume: a small ext4 file system mounted from an image file (GIO keeps a trash folder of the
// volume there), and a tmpfs (which GIO refuses to trash on, and which must then lose nothing).
class TrashOnAnotherVolume : public ::testing::Test {
protected:
    void SetUp() override {
        // Every step that needs something the machine may lack skips the test rather than failing
        // it.
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a file system for this test needs root";
        m_folder = test_folder();
        auto const image = m_folder / "volume.img";
        m_volume = m_folder / "volume";
        fs::create_directories(m_volume);
        auto const sized = run_program({ "truncate", "-s", "8M", image.native() });
        // mkfs runs only if truncate succeeded; otherwise truncate's result is carried on so one
        // check covers both.
        auto const made = sized.status == 0 ? run_program({ "mkfs.ext4", "-q", "-F", image.native() }) : sized;
        if (made.status != 0)
            GTEST_SKIP() << "no ext4 image could be made: " << made.output;
        auto const mounted = run_program({ "mount", "-o", "loop", image.native(), m_volume.native() });
        if (mounted.status != 0)
            GTEST_SKIP() << "no loop device to mount a volume on: " << mounted.output;
        // Only mounts that succeeded are recorded, so TearDown detaches nothing that was never
        // mounted.
        m_mounts.push_back(m_volume);
    }

    void TearDown() override {
        for (auto const& mount : m_mounts)
            ::umount2(mount.c_str(), MNT_DETACH);
    }

    fs::path mount_tmpfs() {
        auto const scratch = m_folder / "scratch";
        fs::create_directories(scratch);
        // An empty path tells the caller no tmpfs could be mounted.
        if (::mount("none", scratch.c_str(), "tmpfs", 0, "size=1m") != 0)
            return {};
        m_mounts.push_back(scratch);
        return scratch;
    }

    fs::path m_folder;
    fs::path m_volume;
    std::vector<fs::path> m_mounts;
};

TEST_F(TrashOnAnotherVolume, ItemsGoToTheVolumesTrashAndComeBackFromIt) {
    auto const uid = std::to_string(::getuid());
    auto const path = m_volume / "project" / "Notes.vellor";
    write_text(path, "on the volume");
    ASSERT_TRUE(move_to_trash(path.native()));
    // The volume's own trash folder sits at its top, named with the user's id.
    auto const trash = m_volume / (".Trash-" + uid);
    auto const info = read_text(trash / "info" / "Notes.vellor.trashinfo");
    ASSERT_TRUE(info);
    // Items on the volume are recorded relative to its top.
    EXPECT_EQ(parse_trash_info(*info)->path, "project/Notes.vellor");
    ASSERT_TRUE(restore_from_trash(path.native()));
    EXPECT_EQ(read_text(path), "on the volume");

    // The shared trash folder of an administrator counts only when it is sticky: an item in the
    // shared folder, with a relative path as the volume's trashers write it, is found then only.
    auto const shared = m_volume / ".Trash";
    write_text(shared / uid / "files" / "Shared.vellor", "shared");
    write_text(shared / uid / "info" / "Shared.vellor.trashinfo", "[Trash Info]\nPath=project/Shared.vellor\nDeletionDate=2026-01-02T03:04:05\n");
    auto const shared_path = (m_volume / "project" / "Shared.vellor").native();
    // fs::perms::all gives read, write and execute to everyone but leaves out the sticky bit.
    fs::permissions(shared, fs::perms::all);
    EXPECT_EQ(restore_from_trash(shared_path).error(), no_longer);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    ASSERT_TRUE(restore_from_trash(shared_path));
    EXPECT_EQ(read_text(shared_path), "shared");
}

TEST_F(TrashOnAnotherVolume, ATmpfsItemIsRefusedAndKept) {
    auto const scratch = mount_tmpfs();
    if (scratch.empty())
        GTEST_SKIP() << "no tmpfs could be mounted";
    auto const path = scratch / "Scratch.vellor";
    write_text(path, "kept");
    auto const refused = move_to_trash(path.native());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Trashing on system internal mounts is not supported");
    EXPECT_EQ(read_text(path), "kept");
    // Exactly one entry, the file, shows that the refused trashing left nothing else in the
    // folder.
    EXPECT_EQ(count_entries(scratch), 1u);
}

}
