/*
 * Exercises the file-system plugin in a fresh folder: listings, whole and appended writes, byte
 * and lossy-text reads with their size and file-kind limits, folder creation and removal, rename,
 * copy, status and existence. Errors are compared as whole strings, the action and quoted path
 * followed by the system's text, so any change of wording shows here. Several tests also check
 * what stays on disk after a write, since whole-file writes go through a hidden temporary beside
 * the target that is renamed over it and must not be left behind.
 */
#include "framework/plugins/fs.h"
#include "framework/plugins/support.h"
#include "tests/plugins/temporary_home.h"

#include <chrono>
#include <csignal>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = vellora::framework::plugins::fs;
namespace plugins = vellora::framework::plugins;
using vellora::tests::TemporaryHome;

namespace {

// Fixture whose path helper turns a relative name into an absolute one under root(), so every path
// handed to the plugin lies inside the fixture's folder.
class FileSystem : public TemporaryHome {
protected:
    std::string path(std::string const& relative) const { return (root() / relative).string(); }
};

}

TEST_F(FileSystem, ListsAFolderWithEachEntrysOwnKind) {
    write("project/notes.md", "# Notes");
    std::filesystem::create_directories(root() / "project/images");
    write("project/.vellor_project", "{}");
    std::filesystem::create_symlink(root() / "project/images", root() / "project/linked");

    auto listing = fs::read_dir(path("project"));
    ASSERT_TRUE(listing) << listing.error();
    std::map<std::string, std::tuple<bool, bool, bool>> kinds;
    for (auto const& entry : *listing)
        kinds[entry.name] = { entry.is_directory, entry.is_file, entry.is_symlink };
    // The link shows only is_symlink, not is_directory, so each entry is described as itself and
    // never through its target; the hidden name is listed like any other.
    EXPECT_EQ(kinds, (std::map<std::string, std::tuple<bool, bool, bool>> {
                         { ".vellor_project", { false, true, false } },
                         { "images", { true, false, false } },
                         { "linked", { false, false, true } },
                         { "notes.md", { false, true, false } },
                     }));

    auto missing = fs::read_dir(path("nope"));
    ASSERT_FALSE(missing);
    // A folder error reads as the action, the quoted path and the system's text for the failure.
    EXPECT_EQ(missing.error(), "Failed to read the folder \"" + path("nope") + "\": No such file or directory");
}

TEST_F(FileSystem, WritesReplaceOrAppendAndCreateOnlyWhenAsked) {
    auto const file = path("a.txt");
    ASSERT_TRUE(fs::write_file(file, "first"));
    ASSERT_TRUE(fs::write_file(file, "second"));
    EXPECT_EQ(read(file), "second");
    // The append option adds to the end instead of replacing, so "second" grows to "second and
    // more".
    ASSERT_TRUE(fs::write_file(file, " and more", { .append = true }));
    EXPECT_EQ(*fs::read_text_file(file), "second and more");

    // With create off, a missing file is an error and no empty file is made as a side effect.
    auto refused = fs::write_file(path("b.txt"), "x", { .create = false });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to write \"" + path("b.txt") + "\": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(path("b.txt")));
}

TEST_F(FileSystem, ReadsBytesExactlyAndTextAsTheWebDecoderWould) {
    // The explicit length 5 keeps the leading zero byte in the string instead of ending it there.
    std::string const bytes("\x00\xff\x01 ok", 5);
    write("binary", bytes);
    EXPECT_EQ(*fs::read_file(path("binary")), bytes);
    // Text reading keeps the zero and the 0x01 byte and swaps the lone 0xff, never valid in UTF-8,
    // for the three-byte replacement character, so the 5 bytes become 7.
    EXPECT_EQ(*fs::read_text_file(path("binary")), std::string("\x00\xEF\xBF\xBD\x01 ok", 7));

    // Empty, small, and on either side of the size from which the buffer is mapped in one step.
    for (std::size_t size : { std::size_t(0), std::size_t(1), (std::size_t(4) << 20) - 1, (std::size_t(4) << 20) + 4097 }) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = char(i * 131 + i / 4096);
        write("sized", content);
        auto const read = fs::read_file(path("sized"));
        ASSERT_TRUE(read);
        EXPECT_TRUE(*read == content);
    }
    // A file whose status gives no size still reads to its end.
    auto const status = fs::read_file("/proc/self/status");
    ASSERT_TRUE(status);
    // VmRSS comes well after Name in this text, so finding both shows the read went on to the end
    // rather than stopping at the missing size.
    EXPECT_NE(status->find("Name:"), std::string::npos);
    EXPECT_NE(status->find("VmRSS:"), std::string::npos);
}

TEST_F(FileSystem, ReadsOnlyRegularFilesAndNeverWaitsOnOne) {
    // A FIFO without a writer would block its reader for ever; a device may never end.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(root() / "folder");
    struct Case {
        std::string path;
        std::string reason;
    };
    Case const cases[] = {
        { path("pipe"), "Not a regular file" },
        { "/dev/zero", "Not a regular file" },
        { path("folder"), "Is a directory" },
        { path("missing"), "No such file or directory" },
    };
    // Each refusal has to come at once from the file's kind, so all eight calls together must stay
    // well under five seconds.
    auto const started = std::chrono::steady_clock::now();
    for (auto const& test : cases) {
        SCOPED_TRACE(test.path);
        // Both readers refuse each case with the same message, so the byte and text paths are held
        // to one rule.
        for (auto const& refused : { fs::read_file(test.path), fs::read_text_file(test.path) }) {
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), "Failed to read \"" + test.path + "\": " + test.reason);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(FileSystem, AFileLargerThanOneAnswerIsRefusedBeforeItIsRead) {
    auto const large = path("large.bin");
    write("large.bin", "");
    // Sparse: nothing is written, and a read would have to allocate the whole size first.
    std::filesystem::resize_file(large, fs::max_read_size + 1);
    auto const refused = fs::read_file(large);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to read \"" + large + "\": File too large");
    EXPECT_FALSE(fs::read_text_file(large));

    // The limit itself, below and above, on a small file.
    write("small", "12345");
    // read_all takes the limit directly: a 5-byte file passes at limit 5 and 6 and fails at 4, and
    // its error is the bare system text without the path that read_file adds.
    EXPECT_EQ(*plugins::read_all(path("small"), 5), "12345");
    EXPECT_EQ(*plugins::read_all(path("small"), 6), "12345");
    EXPECT_EQ(plugins::read_all(path("small"), 4).error(), "File too large");
}

// A well-started but truncated sequence such as E2 82 is one subsequence with one replacement,
// while a byte that cannot stand where it is, such as C0, or A0 after ED, or 90 after F4, is
// replaced on its own, giving one replacement per byte in those cases.
TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubsequenceOnce) {
    std::string const replacement = "\xEF\xBF\xBD";
    for (auto const& [input, expected] : std::vector<std::pair<std::string, std::string>> {
             { "plain", "plain" },
             { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
             { "a\x80" "b", "a" + replacement + "b" },                       // lone continuation byte
             { "\xC0\xAF", replacement + replacement },                     // overlong lead
             { "\xE2\x82", replacement },                                   // truncated at the end
             { "\xE2\x82x", replacement + "x" },                            // truncated in the middle
             { "\xED\xA0\x80", replacement + replacement + replacement },   // surrogate
             { "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement },  // above U+10FFFF
         }) {
        SCOPED_TRACE(input);
        EXPECT_EQ(plugins::lossy_utf8(input), expected);
    }
}

TEST_F(FileSystem, MakesFoldersWithOrWithoutTheirParents) {
    // Without Recursive::Yes a missing parent is an error; with it both levels are made, and
    // making an existing folder again succeeds only in recursive mode.
    auto refused = fs::mkdir(path("a/b"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to create the folder \"" + path("a/b") + "\": No such file or directory");
    ASSERT_TRUE(fs::mkdir(path("a/b"), fs::Recursive::Yes));
    EXPECT_TRUE(std::filesystem::is_directory(path("a/b")));
    EXPECT_TRUE(fs::mkdir(path("a/b"), fs::Recursive::Yes)) << "an existing folder is no error when recursive";
    EXPECT_FALSE(fs::mkdir(path("a/b")));
}

TEST_F(FileSystem, RemovesLinksNotTheirTargetsAndFoldersOnlyWhenRecursive) {
    write("keep/file", "kept");
    write("tree/inner/file", "x");
    std::filesystem::create_symlink(root() / "keep", root() / "link");

    // Recursive removal of a link deletes the link itself and never descends into the folder it
    // names.
    ASSERT_TRUE(fs::remove(path("link"), fs::Recursive::Yes));
    EXPECT_EQ(read(path("keep/file")), "kept");

    // Without recursion a folder with content is refused, with the system's text.
    auto refused = fs::remove(path("tree"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to remove \"" + path("tree") + "\": Directory not empty");
    ASSERT_TRUE(fs::remove(path("tree"), fs::Recursive::Yes));
    EXPECT_FALSE(std::filesystem::exists(path("tree")));

    // A missing path is an error in both modes, so recursion does not make removal succeed on
    // nothing.
    for (auto recursive : { fs::Recursive::No, fs::Recursive::Yes }) {
        auto missing = fs::remove(path("tree"), recursive);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "Failed to remove \"" + path("tree") + "\": No such file or directory");
    }
}

TEST_F(FileSystem, RenameAndCopyReplaceTheTarget) {
    write("from.md", "new");
    write("to.md", "old");
    ASSERT_TRUE(fs::rename(path("from.md"), path("to.md")));
    EXPECT_FALSE(std::filesystem::exists(path("from.md")));
    EXPECT_EQ(read(path("to.md")), "new");

    write("copy.md", "older");
    ::chmod(path("to.md").c_str(), 0640);
    // copy_file overwrites the target's content and leaves the source as it was.
    ASSERT_TRUE(fs::copy_file(path("to.md"), path("copy.md")));
    EXPECT_EQ(read(path("copy.md")), "new");
    EXPECT_EQ(read(path("to.md")), "new");

    auto missing = fs::copy_file(path("nope"), path("copy.md"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to copy \"" + path("nope") + "\": No such file or directory");
}

TEST_F(FileSystem, StatusFollowsLinksAndSaysWhetherThePathIsOne) {
    write("file", "12345");
    std::filesystem::create_directories(root() / "folder");
    std::filesystem::create_symlink(root() / "file", root() / "link");
    ::chmod(path("file").c_str(), 0444);

    auto file = fs::stat(path("file"));
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(file->is_file);
    EXPECT_FALSE(file->is_symlink);
    EXPECT_EQ(file->size, 5u);
    EXPECT_TRUE(file->readonly);
    ASSERT_TRUE(file->mtime);
    struct stat status {};
    ::stat(path("file").c_str(), &status);
    // mtime is whole milliseconds since the epoch with nanoseconds truncated: 10 s and 1999999 ns
    // give 10001.
    EXPECT_EQ(*file->mtime, status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1'000'000);

    auto link = fs::stat(path("link"));
    ASSERT_TRUE(link);
    // The link reports its target's kind and also that the path itself is a link, so stat follows
    // the link yet also looks at the path unfollowed.
    EXPECT_TRUE(link->is_file);
    EXPECT_TRUE(link->is_symlink);

    auto folder = fs::stat(path("folder"));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_directory);
    EXPECT_FALSE(folder->readonly);

    EXPECT_FALSE(fs::stat(path("nope")));
}

TEST_F(FileSystem, ExistenceCountsMissingParentsAndDanglingLinksAsAbsent) {
    write("file", "x");
    std::filesystem::create_symlink(root() / "gone", root() / "dangling");
    // Each check succeeds and answers a boolean: a dangling link, a missing parent and a name
    // below a regular file all read as absent, not as errors.
    for (auto const& [relative, expected] : std::vector<std::pair<std::string, bool>> {
             { "file", true }, { "nope", false }, { "dangling", false }, { "nope/deeper", false }, { "file/below", false } }) {
        SCOPED_TRACE(relative);
        auto found = fs::exists(path(relative));
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(*found, expected);
    }
}

TEST_F(FileSystem, AtomicWritesKeepTheTargetsModeAndLeaveNoTemporaryOnFailure) {
    auto const target = write("settings.json", "{}");
    ::chmod(target.c_str(), 0604);
    ASSERT_TRUE(plugins::write_atomically(target, "{\"a\":1}"));
    EXPECT_EQ(read(target), "{\"a\":1}");
    struct stat status {};
    ::stat(target.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0604u);

    // The rename fails (a folder stands at the target's name): the folder is unchanged and clean.
    std::filesystem::create_directories(root() / "blocked/settings.json/inner");
    EXPECT_FALSE(plugins::write_atomically(root() / "blocked/settings.json", "x"));
    std::vector<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator(root() / "blocked"))
        left.push_back(entry.path().filename().string());
    // Only the folder that blocked the rename remains, so the temporary written before the rename
    // was removed when it failed.
    EXPECT_EQ(left, std::vector<std::string> { "settings.json" });
}

// A whole-file write goes to a temporary beside the file and is renamed over it: the file keeps its
// permission bits, a link keeps naming it, and nothing else is left in the folder.
TEST_F(FileSystem, ReplacesAWholeFileThroughATemporaryKeepingItsModeAndLinks) {
    auto const file = path("notes/plan.md");
    write("notes/plan.md", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::filesystem::create_symlink(file, path("notes/linked.md"));

    ASSERT_TRUE(fs::write_file(file, "new"));
    // Writing through the link replaces the file it names, not the link: the link still exists
    // below and the content shows at the target.
    auto const written = fs::write_file(path("notes/linked.md"), "through the link");
    ASSERT_TRUE(written) << written.error();

    EXPECT_EQ(read(file), "through the link");
    EXPECT_TRUE(std::filesystem::is_symlink(path("notes/linked.md")));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Masking with 07777 also covers the set-id and sticky bits, which must stay clear.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(root() / "notes"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "linked.md", "plan.md" }));
}

TEST_F(FileSystem, RefusesToReplaceAReadOnlyFileOrAFolder) {
    auto const file = path("locked.md");
    write("locked.md", "keep me");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    auto const refused = fs::write_file(file, "lost");
    ASSERT_FALSE(refused);
    // A user without the permission gets the system's text; any user, root too, is refused a file no one may write.
    EXPECT_TRUE(refused.error() == "Failed to write \"" + file + "\": The file is read-only."
        || refused.error() == "Failed to write \"" + file + "\": Permission denied")
        << refused.error();
    EXPECT_EQ(read(file), "keep me");

    std::filesystem::create_directories(root() / "folder.md");
    auto const folder = fs::write_file(path("folder.md"), "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Failed to write \"" + path("folder.md") + "\": Is a directory");
}

// A file system that takes no more bytes (here a file-size limit, in a child process so that the limit
// ends with it): the write fails with the system's text and the file keeps its content byte for byte.
TEST_F(FileSystem, AWriteThatRunsOutOfSpaceLeavesThePreviousFileWhole) {
    auto const file = path("disk/full.md");
    std::string const previous = "# Previous\n\nEvery byte of this stays.\n";
    write("disk/full.md", previous);
    // The child's own expectations would end with it, so it sends its result text back through
    // this pipe.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // A 4096-byte limit against a 64 KiB write makes the write fail partway.
        struct rlimit const limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto const result = fs::write_file(file, std::string(64 * 1024, 'x'));
        std::string const message = result ? "written" : result.error();
        (void)!::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent closed its write end before reading, so once the child exits the read returns
    // zero and the loop ends.
    std::string message;
    char buffer[512];
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<size_t>(count));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(message, "Failed to write \"" + file + "\": File too large");
    EXPECT_EQ(read(file), previous);
    // One entry only: the partial temporary from the failed write was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "disk"), std::filesystem::directory_iterator()), 1);
}

// An export killed half-way leaves its hidden temporary beside the destination: the next write there
// removes those of ended processes and keeps those of running ones and other files.
TEST_F(FileSystem, AWriteRemovesTheTemporariesOfKilledWritesOfEndedProcessesOnly) {
    // A child that exits at once and is reaped supplies the id of a process known to have ended.
    pid_t const ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    std::string const killed = ".Essay.docx." + std::to_string(ended) + "-0.tmp";
    // The parent of the test process runs for the whole test, and so does the test process itself.
    std::string const running = ".Essay.docx." + std::to_string(::getppid()) + "-3.tmp";
    std::string const own = ".Essay.docx." + std::to_string(::getpid()) + "-99.tmp";
    std::string const other = ".Other.docx." + std::to_string(ended) + "-0.tmp";
    // Each temporary is 1 MiB; the last name has no numeric process id, so no process can be
    // judged ended from it.
    for (auto const& name : { killed, running, own, other, std::string(".Essay.docx.x-1.tmp") })
        write("exports/" + name, std::string(1 << 20, 'w'));
    ASSERT_TRUE(fs::write_file(path("exports/Essay.docx"), "the export"));
    std::set<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator(root() / "exports"))
        left.insert(entry.path().filename().string());
    // Only a temporary of the exported file's own name and an ended process goes; the one for
    // another file keeps its place though its process ended too.
    EXPECT_EQ(left, (std::set<std::string> { "Essay.docx", running, own, other, ".Essay.docx.x-1.tmp" }));
}
