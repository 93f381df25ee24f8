/*
 * Tests the document cache helpers. These cover hashing a path into a 32-hex-digit key, finding or
 * making the key's working folder, naming temporary and staging files, writing and reading working
 * copies, the clean marker, closing a copy, committing a staged file, clearing staging, and the
 * per-key lock. TestApp supplies data and cache directories that can be made to fail, and TempDir
 * gives each case a folder of its own. Some tests fork or start threads to show what one call
 * cannot: counters in a fresh process, commits killed partway, and mutual exclusion under the
 * lock.
 */
#include "src/document/cache.h"
#include "src/document/file_io.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <sstream>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellora::document::cache;
using namespace vellora::document::testing;

namespace {

// This process's id as text, which temporary and staging names embed.
std::string const pid = std::to_string(::getpid());

bool starts_with(std::string const& text, std::string_view prefix) {
    return text.starts_with(prefix);
}

}

// The key is the first 32 hex digits of the SHA-256 of the path bytes exactly as given. Paths
// differing only in case or separator therefore get different keys, and key_for_path and
// document_key must agree.
TEST(KeyForPath, IsThePrefixOfTheSha256OfThePathTextAsReceived) {
    // Known answers, computed independently.
    for (auto const& [path, key] : std::vector<std::pair<std::string, std::string>> {
             { "abc", "ba7816bf8f01cfea414140de5dae2223" },
             { "", "e3b0c44298fc1c149afbf4c8996fb924" },
             { "/home/ada/Notes/Chapter 1.vellor", "25c4cc0c9ca88db642f754aee9d6f5fe" },
             { "/home/ada/notes/chapter 1.vellor", "b7c0b7d38814a705bfd82c1094716d02" },
             { "C:\\Users\\ada\\note.vellor", "db90899438f267879b3f27e391558c1a" },
             { "C:/Users/ada/note.vellor", "ad15d1b3291532676548414853a6cb4a" },
             { "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9/\xE6\x96\x87\xE6\x9B\xB8.vellor", "ea3d9e8d7014a7ffc511e969296bf783" },
         }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(key_for_path(path), key);
        EXPECT_EQ(document_key(path), key);
        EXPECT_TRUE(is_document_key(key));
    }
}

// Valid keys have exactly 32 characters drawn from 0-9 and a-f. Length 31 or 33, an upper-case
// letter, 'g' or a trailing slash is refused.
TEST(IsDocumentKey, AcceptsExactlyThirtyTwoLowerCaseHexDigits) {
    std::string const key(32, 'a');
    for (auto const& [text, valid] : std::vector<std::pair<std::string, bool>> {
             { key, true }, { "0123456789abcdef0123456789abcdef", true }, { key.substr(1), false }, { key + "a", false },
             { "A" + key.substr(1), false }, { "g" + key.substr(1), false }, { "", false }, { key.substr(1) + "/", false } }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(is_document_key(text), valid);
    }
}

// find_working_folder reports "absent" as success holding an empty optional, and it creates
// nothing, not even the documents root. ensure_working_folder makes the folder with its assets
// subfolder.
TEST(WorkingFolder, FindCreatesNothingAndEnsureMakesTheFolderWithItsAssets) {
    TestApp app;
    std::string const key = key_for_path("/home/ada/a.vellor");

    auto missing = find_working_folder(app, key);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(fs::exists(app.documents()));

    auto folder = ensure_working_folder(app, key);
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, app.documents() / key);
    EXPECT_TRUE(fs::is_directory(*folder / "assets"));
    write_file(*folder / "document.json", "{}");
    // Calling ensure again on an existing folder succeeds and keeps what is inside it.
    ASSERT_TRUE(ensure_working_folder(app, key).has_value());
    EXPECT_EQ(names_in(*folder), (std::vector<std::string> { "assets", "document.json" }));

    auto found = find_working_folder(app, key);
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ(**found, *folder);

    // A plain file under a key's name counts as not found for find, yet it makes ensure fail
    // because the folder cannot be created there.
    std::string const file_key = key_for_path("file");
    write_file(app.documents() / file_key, "not a folder");
    auto plain = find_working_folder(app, file_key);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->has_value());
    auto blocked = ensure_working_folder(app, file_key);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(starts_with(blocked.error(), "Failed to create the document's working folder: ")) << blocked.error();

    // When the data directory cannot be located, all three calls report the same message.
    app.data_fails = true;
    EXPECT_EQ(find_working_folder(app, key).error(), "Failed to locate the application data directory: unknown path");
    EXPECT_EQ(ensure_working_folder(app, key).error(), "Failed to locate the application data directory: unknown path");
    EXPECT_EQ(documents_root(app).error(), "Failed to locate the application data directory: unknown path");
}

// Expected name: target file name + "." + pid + "-" + counter + ".tmp", placed in the target's
// folder. The counter is shared by all targets and rises by one per call.
TEST(TempPathFor, NamesAFileBesideTheTargetWithThePidAndAnIncreasingCounter) {
    std::regex const shape("document\\.json\\." + pid + "-([0-9]+)\\.tmp");
    fs::path const first = temp_path_for("/x/y/document.json");
    fs::path const second = temp_path_for("/other/document.json");
    EXPECT_EQ(first.parent_path(), "/x/y");
    std::smatch one, two;
    std::string const first_name = first.filename().string(), second_name = second.filename().string();
    ASSERT_TRUE(std::regex_match(first_name, one, shape)) << first_name;
    ASSERT_TRUE(std::regex_match(second_name, two, shape)) << second_name;
    // The second name's counter must be exactly one more than the first's, which holds only
    // because no other call happens between them.
    EXPECT_EQ(std::stoull(two[1]), std::stoull(one[1]) + 1);

    // A target ending in a slash has an empty file name, so the name starts with the dot. A byte
    // that is not valid UTF-8 appears in the name as the three bytes shown.
    EXPECT_TRUE(starts_with(temp_path_for("/x/").filename().string(), "." + pid + "-"));
    EXPECT_TRUE(starts_with(temp_path_for("/x/a\xFF" "b").filename().string(), "a\xEF\xBF\xBD" "b." + pid + "-"));
}

// Runs a helper program in a new process, so both counters start at 0. Its two output lines share
// the same pid, matched through the back-reference. The middle number of the second line must end
// in two zeros, as a nanosecond count taken in whole hundreds does.
TEST(Counters, StartAtZeroInAFreshProcessAndTheTimeCountsWholeHundredsOfNanoseconds) {
    std::string output;
    auto const status = run({ VELLORA_DOCUMENT_FIRST_NAMES }, &output);
    ASSERT_EQ(status, 0) << output;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(output, match, std::regex("document\\.json\\.([0-9]+)-0\\.tmp\nvellor-document-\\1-([0-9]+)-0\\.vellor\n"))) << output;
    EXPECT_TRUE(match[2].str().ends_with("00"));
}

// The second, longer text must replace the whole content rather than overwrite a prefix.
// Afterwards the folder holds only the target.
TEST(WriteAtomically, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path const target = dir / "document.json";
    ASSERT_TRUE(write_atomically(target, "first").has_value());
    ASSERT_TRUE(write_atomically(target, "second, longer").has_value());
    EXPECT_EQ(read_file(target), "second, longer");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> { "document.json" });
}

// Each case prepares a different way for the write to fail. The folder listing must be the same
// before and after, so no temporary file survives, and an existing target keeps its old content.
TEST(WriteAtomically, FailuresKeepTheTargetAndRemoveTheTemporaryFile) {
    struct Case {
        std::string name;
        std::function<fs::path(fs::path const&)> prepare;  // answers the target
        std::string message_start;
    };
    for (auto const& c : std::vector<Case> {
             { "the target is a folder that holds files",
                 [](fs::path const& dir) {
                     // A non-empty folder stands where the file should go, so the finished
                     // temporary file cannot be moved over it.
                     write_file(dir / "clean" / "inner", "x");
                     return dir / "clean";
                 },
                 "Failed to write the document's working copy: " },
             { "the folder does not exist", [](fs::path const& dir) { return dir / "missing" / "clean"; },
                 "Failed to write the document's working copy: No such file or directory" },
             { "the folder cannot be written",
                 [](fs::path const& dir) {
                     write_file(dir / "old", "old");
                     // The immutable flag on the folder forbids creating the temporary file beside
                     // the target, which gives "Operation not permitted".
                     set_immutable(dir, true);
                     return dir / "old";
                 },
                 "Failed to write the document's working copy: Operation not permitted" },
         }) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path const target = c.prepare(dir.path());
        auto const before = names_in(dir.path());
        auto const written = write_atomically(target, "new");
        ASSERT_FALSE(written.has_value());
        EXPECT_TRUE(starts_with(written.error(), c.message_start)) << written.error();
        EXPECT_EQ(names_in(dir.path()), before);
        // Only the immutable case leaves a regular file at the target to compare.
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(read_file(target), "old");
        }
        // The flag is lifted so TempDir can delete the folder afterwards.
        set_immutable(dir.path(), false);
    }
}

// The text comes back byte for byte, with the byte-order mark and CR LF kept. A missing file, or a
// missing parent folder, is a success holding no text. Invalid UTF-8, including the sequence in
// "surrogate", is NotText, and a directory is Unreadable.
TEST(ReadWorkingFile, GivesTheTextUnchangedNoneWhenMissingAndAMessageOtherwise) {
    TempDir dir;
    write_file(dir / "text", "\xEF\xBB\xBFline\r\n");
    write_file(dir / "binary", "ok\xFFno");
    write_file(dir / "surrogate", "\xED\xA0\x80");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(read_working_file(dir / "text").value(), "\xEF\xBB\xBFline\r\n");
    EXPECT_EQ(read_working_file(dir / "missing").value(), std::nullopt);
    EXPECT_EQ(read_working_file(dir / "missing" / "below").value(), std::nullopt);
    EXPECT_EQ(read_working_file(dir / "binary").error(), "Failed to read the document's working copy: stream did not contain valid UTF-8");
    EXPECT_EQ(read_working_file(dir / "surrogate").error(), "Failed to read the document's working copy: stream did not contain valid UTF-8");
    EXPECT_EQ(read_working_file(dir / "folder").error(), "Failed to read the document's working copy: Is a directory");
    EXPECT_EQ(read_working_file_detailed(dir / "binary").error().kind, WorkingFileError::Kind::NotText);
    EXPECT_EQ(read_working_file_detailed(dir / "folder").error().kind, WorkingFileError::Kind::Unreadable);
}

// The copy is clean only when the "clean" file holds exactly the lower-case hex SHA-256 of the
// text. A line end, upper case, another digest, a missing marker or an unreadable one all read as
// not clean rather than as an error.
TEST(CleanMarker, IsCleanOnlyForTheExactLowerCaseDigestWithoutLineEnd) {
    std::string const text = "{\"type\":\"doc\"}";
    std::string const digest = sha256_hex(text);
    struct Case {
        std::string name;
        std::optional<std::string> marker;  // none: no marker file
        bool folder_marker = false;
        bool clean;
    };
    for (auto const& c : std::vector<Case> {
             { "exact", digest, false, true },
             { "with a line end", digest + "\n", false, false },
             { "in upper case", [&] { std::string upper = digest; for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch)); return upper; }(), false, false },
             { "of another text", sha256_hex("other"), false, false },
             { "missing", std::nullopt, false, false },
             { "unreadable", std::nullopt, true, false },
         }) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.marker)
            write_file(dir / "clean", *c.marker);
        // Making "clean" a folder causes reading it to fail.
        if (c.folder_marker)
            write_file(dir / "clean" / "x", "");
        EXPECT_EQ(is_clean(dir.path(), text), c.clean);
    }
    // mark_clean writes the bare digest with no line end, so is_clean accepts its own marker.
    TempDir dir;
    ASSERT_TRUE(mark_clean(dir.path(), text).has_value());
    EXPECT_EQ(read_file(dir / "clean"), digest);
    EXPECT_TRUE(is_clean(dir.path(), text));
}

// Closing removes document.json, manifest.json, clean and path, and keeps assets with its
// contents. A second close on an already closed folder also succeeds, so missing files do not
// count as failures.
TEST(CloseWorkingCopy, RemovesTheFourFilesKeepsAssetsAndStopsAtTheFirstFailure) {
    TempDir dir;
    for (auto const* name : { "document.json", "manifest.json", "clean", "path", "assets/a.png" })
        write_file(dir / name, "x");
    ASSERT_TRUE(close_working_copy(dir.path()).has_value());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> { "assets" });
    EXPECT_TRUE(fs::exists(dir / "assets" / "a.png"));
    ASSERT_TRUE(close_working_copy(dir.path()).has_value());

    for (auto const* name : { "manifest.json", "clean", "path" })
        write_file(dir / name, "x");
    // A non-empty folder named document.json cannot be removed as a file, so the first removal
    // fails.
    write_file(dir / "document.json" / "inner", "x");
    auto const closed = close_working_copy(dir.path());
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(starts_with(closed.error(), "Failed to close the document: ")) << closed.error();
    // manifest.json, clean and path all survive, so document.json is tried first and nothing is
    // tried after the failure.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string> { "assets", "clean", "document.json", "manifest.json", "path" }));
}

// staging_path creates the staging directory but not the file. The name is
// prefix-pid-time-counter.extension, the time ends in two zeros, and the counter rises by one
// between calls.
TEST(StagingPath, NamesAFreshFileInTheCreatedStagingDirectory) {
    TestApp app;
    std::regex const shape("vellor-pdf-" + pid + "-([0-9]+)-([0-9]+)\\.pdf");
    auto const first = staging_path(app, "vellor-pdf", "pdf");
    auto const second = staging_path(app, "vellor-pdf", "pdf");
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->parent_path(), app.staging());
    EXPECT_TRUE(fs::is_directory(app.staging()));
    EXPECT_TRUE(names_in(app.staging()).empty());
    std::smatch one, two;
    std::string const first_name = first->filename().string(), second_name = second->filename().string();
    ASSERT_TRUE(std::regex_match(first_name, one, shape)) << first_name;
    ASSERT_TRUE(std::regex_match(second_name, two, shape)) << second_name;
    EXPECT_TRUE(one[1].str().ends_with("00"));
    EXPECT_EQ(std::stoull(two[2]), std::stoull(one[2]) + 1);
}

// Two failures are checked: the cache directory cannot be located, and a plain file sits where the
// staging folder should be made.
TEST(StagingDir, FailsWhenTheCacheDirectoryCannotBeLocatedOrTheFolderMade) {
    TestApp app;
    app.cache_fails = true;
    EXPECT_EQ(staging_path(app, "vellor-document", "vellor").error(), "Failed to locate the application cache directory: unknown path");
    app.cache_fails = false;
    write_file(app.staging(), "a file where the folder goes");
    auto const blocked = staging_dir(app);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(starts_with(blocked.error(), "Failed to create the staging directory: ")) << blocked.error();
}

namespace {

// The machine's shared-memory file system, a different one from the temporary folder's on most systems.
std::optional<fs::path> other_file_system(fs::path const& than) {
    // Returns the first candidate that lies on a different device from `than` and is writable.
    // Without one the result is nullopt and the tests that need it skip.
    for (char const* candidate : { "/dev/shm", "/run/user" }) {
        struct stat a {}, b {};
        if (::stat(candidate, &a) == 0 && ::stat(than.c_str(), &b) == 0 && a.st_dev != b.st_dev && ::access(candidate, W_OK) == 0)
            return fs::path(candidate);
    }
    return std::nullopt;
}

}

// The same-file-system cases always run. The four cross-file-system cases are added only when a
// second writable file system exists. On failure the staging file and any old destination must
// remain. On success the staging file is gone and an existing destination's mode bits are kept
// exactly.
TEST(CommitStagedFile, ReplacesMovesAcrossFileSystemsKeepsModesAndRefusesWhatWindowsRefuses) {
    TempDir destinations;
    auto const elsewhere = other_file_system(destinations.path());
    struct Case {
        std::string name;
        bool across = false;
        std::optional<unsigned> destination_mode;  // none: no destination yet
        std::string destination_folder = "";
        std::optional<std::string> message;  // none: success
    };
    std::vector<Case> cases {
        { "a new destination", false, std::nullopt },
        { "over an existing one", false, 0644 },
        { "over a private one, which stays private", false, 0600 },
        { "over a read-only one", false, 0444, "", "Failed to save the file: Permission denied" },
        { "into a folder that does not exist", false, std::nullopt, "missing", "Failed to save the file: No such file or directory" },
    };
    if (elsewhere) {
        cases.push_back({ "across file systems", true, 0640 });
        cases.push_back({ "across file systems, new", true, std::nullopt });
        cases.push_back({ "across file systems, read-only", true, 0400, "", "Failed to save the file: Permission denied" });
        cases.push_back({ "across file systems, missing folder", true, std::nullopt, "missing", "Failed to save the file: No such file or directory" });
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // For the cross cases the staging file lives on the other file system, so the commit
        // cannot finish with a plain rename.
        auto const staging_parent = c.across ? std::make_unique<TempDir>(*elsewhere) : std::make_unique<TempDir>();
        fs::path const staging = *staging_parent / "vellor-document-1-2-3.vellor";
        write_file(staging, "new content");
        fs::path const folder = c.destination_folder.empty() ? destinations.path() : destinations / c.destination_folder;
        // Each case index gives a unique destination name inside the shared destinations folder.
        fs::path const destination = folder / ("doc-" + std::to_string(&c - cases.data()) + ".vellor");
        if (c.destination_mode) {
            write_file(destination, "old content");
            fs::permissions(destination, static_cast<fs::perms>(*c.destination_mode));
        }
        auto const committed = commit_staged_file(staging, destination);
        if (c.message) {
            ASSERT_FALSE(committed.has_value());
            EXPECT_EQ(committed.error(), *c.message);
            EXPECT_TRUE(fs::exists(staging));
            if (c.destination_mode) {
                EXPECT_EQ(read_file(destination), "old content");
            }
        } else {
            ASSERT_TRUE(committed.has_value()) << committed.error();
            EXPECT_EQ(read_file(destination), "new content");
            EXPECT_FALSE(fs::exists(staging));
            if (c.destination_mode) {
                EXPECT_EQ(static_cast<unsigned>(fs::status(destination).permissions()), *c.destination_mode);
            }
        }
        // Nothing but the destinations: no temporary file stays beside them.
        for (auto const& name : names_in(folder))
            EXPECT_TRUE(name.starts_with("doc-") && name.ends_with(".vellor")) << name;
    }
    // The skip is reported only after the loop, so the same-file-system cases have already run.
    if (!elsewhere)
        GTEST_SKIP() << "no second file system to commit across";
}

// The first block checks that clearing removes the whole tree and that clearing a missing
// directory writes nothing. The second checks that a cache directory that cannot be located is
// also silent. Only a real failure writes, and then exactly one line ending in a newline.
TEST(ClearStaging, RemovesTheWholeDirectoryAndReportsAFailureInOneLine) {
    {
        TestApp app;
        write_file(app.staging() / "vellor-document-1-2-3.vellor", "x");
        write_file(app.staging() / "sub" / "deeper" / "file", "x");
        std::ostringstream errors;
        clear_staging(app, errors);
        EXPECT_FALSE(fs::exists(app.staging()));
        EXPECT_EQ(errors.str(), "");
        clear_staging(app, errors);
        EXPECT_EQ(errors.str(), "");
        EXPECT_FALSE(fs::exists(app.staging()));
    }
    {
        TestApp app;
        app.cache_fails = true;
        std::ostringstream errors;
        clear_staging(app, errors);
        EXPECT_EQ(errors.str(), "");
    }
    {
        TestApp app;
        write_file(app.staging() / "held", "x");
        // set_immutable returns false where the file system lacks the attribute, and the last
        // block is then skipped.
        if (!set_immutable(app.staging() / "held", true))
            GTEST_SKIP() << "the file system has no immutable attribute";
        std::ostringstream errors;
        clear_staging(app, errors);
        // The flag is lifted before checking, so TestApp can remove the folder.
        set_immutable(app.staging() / "held", false);
        EXPECT_EQ(errors.str(), "Failed to clear the staging directory: Operation not permitted\n");
    }
}

// Eight threads each take the lock on "same" 200 times. Any holder that finds `inside` already
// non-zero means two held it at once.
TEST(DocumentLock, SerialisesOneKeyAndLeavesOtherKeysFree) {
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                auto const lock = DocumentLock::acquire("same");
                // fetch_add returns the count as it was before this thread entered.
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                // Yielding while inside widens the window in which a second holder would show up.
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    }
    {
        auto const held = DocumentLock::acquire("other");
        // Both locks are held together by this one thread. If the keys shared a lock, this second
        // acquire would not return and the test would not finish.
        auto const free_key = DocumentLock::acquire("third");  // a second key does not wait for the first
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
}

// The observer records each folder flushed. After making each folder, ensure_working_folder
// flushes the folder above it.
TEST(EnsureWorkingFolder, FlushesEveryFolderItMakesIntoTheFolderAbove) {
    TestApp app;
    // The data directory already exists, so the first folder made is "documents", and it is
    // flushed into the data directory.
    fs::create_directories(app.data_dir());
    std::vector<fs::path> flushed;
    vellora::document::io::set_sync_observer([&](fs::path const& folder) { flushed.push_back(folder); });
    auto const folder = ensure_working_folder(app, key_for_path("/a.vellor"));
    auto const again = ensure_working_folder(app, key_for_path("/a.vellor"));
    auto const second = ensure_working_folder(app, key_for_path("/b.vellor"));
    // The observer is reset so later tests do not record into this vector.
    vellora::document::io::set_sync_observer({});
    ASSERT_TRUE(folder.has_value() && again.has_value() && second.has_value());
    // "documents" into the data folder, the key's folder into "documents", "assets" into the key's folder;
    // nothing for folders that were there; for a second document only its own two.
    EXPECT_EQ(flushed, (std::vector<fs::path> { app.data_dir(), app.documents(), *folder, app.documents(), *second }));
}

// A child process commits across file systems and is killed after a random delay. Any temporary
// files it leaves beside the destination must have the commit's own name shape. The next commit
// must then remove leftovers whose process is gone, and keep the rest.
TEST(CommitStagedFile, RemovesTheTemporaryFilesThatKilledCommitsAcrossFileSystemsLeft) {
    TempDir destinations;
    auto const elsewhere = other_file_system(destinations.path());
    if (!elsewhere)
        GTEST_SKIP() << "no second file system to commit across";
    TempDir staging_folder(*elsewhere);
    fs::path const destination = destinations / "book.vellor";
    fs::path const staging = staging_folder / "vellor-document-1-2-3.vellor";
    write_file(destination, "old");
    // 48 << 20 is 50,331,648 bytes, large enough that the copy is often still running when the
    // child is killed.
    write_file(staging, std::string(48 << 20, 's'));

    // Commits killed while they copy leave their temporary files beside the document.
    std::mt19937 random(7);
    std::vector<std::string> left;
    // At most 40 rounds, stopping early once two leftover files have been seen.
    for (int round = 0; round < 40 && left.size() < 2; ++round) {
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)commit_staged_file(staging, destination);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 30));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        left.clear();
        for (auto const& name : names_in(destinations.path())) {
            if (name != "book.vellor")
                left.push_back(name);
        }
        // A commit that finished before the kill has moved the staging file away, so the file is
        // written again for the next round.
        if (!fs::exists(staging))
            write_file(staging, std::string(48 << 20, 's'));
    }
    std::regex const ours(R"(\.book\.vellor\.vellora-commit-[0-9]+-[0-9]+\.tmp)");
    for (auto const& name : left)
        EXPECT_TRUE(std::regex_match(name, ours)) << name;

    // One of a process that is gone, one of a running process (this one), and files that are not ours.
    pid_t const gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string const running = ".book.vellor.vellora-commit-" + pid + "-1.tmp";
    // Five names are planted. The first has the gone pid and the right shape and must be removed.
    // The others must stay: this running process's file, a name without the leading dot, a name
    // for another document, and a non-numeric counter.
    for (std::string const& name : { ".book.vellor.vellora-commit-" + std::to_string(gone) + "-7.tmp", running, std::string("book.vellor.123-4.tmp"),
             ".other.vellor.vellora-commit-" + std::to_string(gone) + "-7.tmp", ".book.vellor.vellora-commit-" + std::to_string(gone) + "-x.tmp" })
        write_file(destinations / name, "left");

    write_file(staging, "new");
    ASSERT_TRUE(commit_staged_file(staging, destination).has_value());
    EXPECT_EQ(read_file(destination), "new");
    // Absent from the expected list are the gone process's book file and the files from the killed
    // children, whose processes were all reaped.
    std::vector<std::string> kept { ".book.vellor.vellora-commit-" + std::to_string(gone) + "-x.tmp", running,
        ".other.vellor.vellora-commit-" + std::to_string(gone) + "-7.tmp", "book.vellor", "book.vellor.123-4.tmp" };
    // Sorted to match names_in, whose listings earlier in this file appear in sorted order.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(destinations.path()), kept);
}
