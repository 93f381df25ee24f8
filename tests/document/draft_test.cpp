/*
 * Exercises draft saving, pruning, flushing and the document commands over working folders under
 * the test app's documents folder. Each folder is keyed by cache::key_for_path of the document
 * path and holds document.json, manifest.json, assets, a lock and, once marked, a clean file.
 * Drafts rewrite the working copy and its manifest, mark_clean records the hash of a text the file
 * holds, pruning removes folders holding nothing unsaved, and flushing packs every dirty folder
 * that names its file. Forks and threads check killed writes and overlapping packs against one
 * rule: a copy is clean only when the file holds exactly that text.
 */
#include "src/document/cache.h"
#include "src/document/container.h"
#include "src/document/drafts.h"
#include "src/document/housekeeping.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellora::document;
using namespace vellora::document::testing;
namespace cache = vellora::document::cache;

namespace {

// An earlier manifest carrying a share, a source and a view, used to see which of them a new draft
// keeps.
std::string const stored = R"({"format":"vellor","version":1,"app":"0.9","share":{"docId":"d","path":"p"},"source":{"name":"a.docx","modified":1},"view":"page"})";

}

// The written manifest always carries format vellor, version 1 and app 1.0.3. The share comes only
// from the call, with its third field written as pageStyle. Source and view come from the call, or
// else from an old manifest that is version 1 of this format. Newer, foreign or non-JSON manifests
// contribute nothing.
TEST(SaveDraft, KeepsTheStoredSourceAndViewButNeverTheStoredShare) {
    Share const share { "new", "/n.vellor", "note" };
    Source const source { "b.md", 2 };
    struct Case {
        std::string name;
        std::optional<std::string> old_manifest;
        std::optional<Share> share;
        std::optional<Source> source;
        std::optional<std::string> view;
        std::string written;
    };
    for (auto const& c : std::vector<Case> {
             { "nothing given", stored, std::nullopt, std::nullopt, std::nullopt,
                 R"({"format":"vellor","version":1,"app":"1.0.3","source":{"name":"a.docx","modified":1},"view":"page"})" },
             { "everything given", stored, share, source, "pageless",
                 R"({"format":"vellor","version":1,"app":"1.0.3","share":{"docId":"new","path":"/n.vellor","pageStyle":"note"},"source":{"name":"b.md","modified":2},"view":"pageless"})" },
             { "an empty view is a view", stored, std::nullopt, std::nullopt, "",
                 R"({"format":"vellor","version":1,"app":"1.0.3","source":{"name":"a.docx","modified":1},"view":""})" },
             { "no old manifest", std::nullopt, std::nullopt, std::nullopt, std::nullopt, R"({"format":"vellor","version":1,"app":"1.0.3"})" },
             { "a newer old manifest", R"({"format":"vellor","version":2,"app":"9","view":"page","source":{"name":"a","modified":1}})", std::nullopt, std::nullopt, std::nullopt,
                 R"({"format":"vellor","version":1,"app":"1.0.3"})" },
             { "a foreign old manifest", R"({"format":"x","version":1,"app":"9","view":"page"})", std::nullopt, std::nullopt, "v",
                 R"({"format":"vellor","version":1,"app":"1.0.3","view":"v"})" },
             { "an old manifest that is not JSON", "nope", std::nullopt, source, std::nullopt,
                 R"({"format":"vellor","version":1,"app":"1.0.3","source":{"name":"b.md","modified":2}})" },
         }) {
        SCOPED_TRACE(c.name);
        TestApp app;
        // The fourth argument is the manifest the folder starts with; nullopt means the folder has
        // none.
        fs::path const folder = make_working_folder(app, "/d.vellor", "old", c.old_manifest);
        // The body is stored verbatim: a draft does not parse or check it as JSON.
        ASSERT_TRUE(save_document_draft_blocking(app, "/d.vellor", "not JSON at all", c.share, c.source, c.view).has_value());
        EXPECT_EQ(read_file(folder / "document.json"), "not JSON at all");
        EXPECT_EQ(read_file(folder / "manifest.json"), c.written);
    }
}

TEST(SaveDraft, CreatesTheFolderWithoutPathAndLeavesTheMarkerAlone) {
    TestApp app;
    ASSERT_TRUE(save_document_draft_blocking(app, "/new.vellor", "", std::nullopt, std::nullopt, std::nullopt).has_value());
    fs::path const folder = app.documents() / cache::key_for_path("/new.vellor");
    // A new folder gets assets, the working copy, a lock and a manifest, but no path file.
    EXPECT_EQ(names_in(folder), (std::vector<std::string> { "assets", "document.json", "lock", "manifest.json" }));
    EXPECT_EQ(read_file(folder / "document.json"), "");

    // mark_clean only writes the marker. The draft calls below leave it alone, so after "changed"
    // it still holds the SHA-256 of "marked" and only that text counts as clean.
    ASSERT_TRUE(cache::mark_clean(folder, "marked").has_value());
    ASSERT_TRUE(save_document_draft_blocking(app, "/new.vellor", "marked", std::nullopt, std::nullopt, std::nullopt).has_value());
    EXPECT_TRUE(cache::is_clean(folder, "marked"));
    ASSERT_TRUE(save_document_draft_blocking(app, "/new.vellor", "changed", std::nullopt, std::nullopt, std::nullopt).has_value());
    EXPECT_FALSE(cache::is_clean(folder, "changed"));
    EXPECT_EQ(read_file(folder / "clean"), sha256_hex("marked"));
}

// Draft writes killed before their rename leave temporaries in the working folder; the next draft removes
// those of ended processes and no other file.
TEST(SaveDraft, RemovesTheTemporariesOfKilledWritesOfEndedProcessesOnly) {
    TestApp app;
    fs::path const folder = make_working_folder(app, "/d.vellor", "{}");
    // The child exits at once and is reaped, so its pid belongs to a process that has ended.
    pid_t const ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // Temporaries are named after the file they replace, then the writer's pid, a counter and
    // ".tmp".
    auto const temporary = [](std::string const& name, pid_t pid) { return name + "." + std::to_string(pid) + "-7.tmp"; };
    std::vector<std::string> const killed { temporary("document.json", ended), temporary("manifest.json", ended), temporary("clean", ended) };
    // These stay: the parent and this process are alive, notes.json is not a file drafts write,
    // and document.json.tmp carries no pid.
    std::vector<std::string> const kept { temporary("document.json", ::getppid()), temporary("document.json", ::getpid()), "notes.json." + std::to_string(ended) + "-1.tmp",
        "document.json.tmp" };
    for (auto const& name : killed)
        write_file(folder / name, "half");
    for (auto const& name : kept)
        write_file(folder / name, "kept");
    ASSERT_TRUE(save_document_draft_blocking(app, "/d.vellor", "{\"new\":1}", std::nullopt, std::nullopt, std::nullopt).has_value());
    for (auto const& name : killed)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (auto const& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(read_file(folder / "document.json"), "{\"new\":1}");
}

TEST(SaveDraft, KeepsTheOldManifestWhenTheWorkingCopyCannotBeWritten) {
    TestApp app;
    fs::path const folder = make_working_folder(app, "/d.vellor", std::nullopt, stored);
    // A directory where the working copy should be makes the write fail. The manifest staying as
    // it was shows it is not replaced when the body cannot be written.
    write_file(folder / "document.json" / "in the way", "");
    auto const saved = save_document_draft_blocking(app, "/d.vellor", "text", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("Failed to write the document's working copy: ")) << saved.error();
    EXPECT_EQ(read_file(folder / "manifest.json"), stored);
}

TEST(Prune, RemovesFoldersWithNothingUnsavedAndKeepsTheRest) {
    TestApp app;
    std::string const text = "{\"t\":1}";
    // Every folder starts without a working copy, so each case below writes only what makes it
    // differ.
    auto const folder = [&](std::string const& name) { return make_working_folder(app, name, std::nullopt); };
    // Only an image and no working copy: nothing unsaved, so it is removed.
    fs::path const closed = folder("closed");
    write_file(closed / "assets" / "image.png", "x");
    fs::path const clean = folder("clean");
    write_file(clean / "document.json", text);
    // The marker matches the copy, so this folder goes.
    ASSERT_TRUE(cache::mark_clean(clean, text).has_value());
    fs::path const no_marker = folder("no marker");
    write_file(no_marker / "document.json", text);
    fs::path const not_text = folder("not text");
    // A copy whose bytes are not text is removed, even though a path file names its document.
    write_file(not_text / "document.json", "\xFF");
    write_file(not_text / "path", "/p");
    fs::path const marker_with_line_end = folder("marker with line end");
    write_file(marker_with_line_end / "document.json", text);
    // The trailing line end keeps the marker from matching, so the copy counts as unsaved and
    // stays.
    write_file(marker_with_line_end / "clean", sha256_hex(text) + "\n");
    // A working copy the system refuses to read this time may still hold unsaved changes: it stays.
    fs::path const unreadable = folder("unreadable");
    // Reading fails because document.json is a directory, so pruning keeps the folder.
    write_file(unreadable / "document.json" / "inner", "");
    // A plain file beside the folders is neither removed nor reported.
    write_file(app.documents() / "plain file", "x");

    std::ostringstream errors;
    prune_working_folders(app, errors);
    EXPECT_EQ(errors.str(), "");
    // Sorted because the expected list must follow the order names_in returns.
    std::vector<std::string> survivors { marker_with_line_end.filename().string(), no_marker.filename().string(), "plain file", unreadable.filename().string() };
    std::sort(survivors.begin(), survivors.end());
    EXPECT_EQ(names_in(app.documents()), survivors);
}

TEST(Prune, ReportsAFolderItCannotRemoveAndGoesOn) {
    TestApp app;
    fs::path const first = make_working_folder(app, "first", std::nullopt);
    fs::path const second = make_working_folder(app, "second", std::nullopt);
    write_file(first / "assets" / "held.png", "x");
    // An immutable asset makes removing its folder fail. Without that attribute the case cannot be
    // set up, so the test is skipped.
    if (!set_immutable(first / "assets" / "held.png", true))
        GTEST_SKIP() << "the file system has no immutable attribute";
    std::ostringstream errors;
    prune_working_folders(app, errors);
    // Clearing the attribute again lets the file be removed afterwards.
    set_immutable(first / "assets" / "held.png", false);
    EXPECT_EQ(errors.str(), "Failed to prune a document's working folder: Operation not permitted\n");
    // After the failure on the first folder pruning goes on and still removes the second.
    EXPECT_FALSE(fs::exists(second));

    // On a fresh app, with or without data_fails, neither pruning nor flushing adds a line: the
    // stream still holds only the first report.
    TestApp fresh;
    prune_working_folders(fresh, errors);
    flush_all_documents(fresh, errors);
    fresh.data_fails = true;
    prune_working_folders(fresh, errors);
    flush_all_documents(fresh, errors);
    EXPECT_EQ(errors.str(), "Failed to prune a document's working folder: Operation not permitted\n");
}

TEST(Flush, PacksEveryDirtyFolderWithAPathAndReportsEachFailureInOneLine) {
    TestApp app;
    std::vector<std::string> paths;
    for (auto const* name : { "one.vellor", "two.vellor", "three.vellor", "gone.vellor" })
        paths.push_back((app.root() / name).string());
    // The SHA-256 of "gone" names an asset that is never stored, so packing the second document
    // fails on it.
    std::string const missing = "assets/" + sha256_hex("gone") + ".png";
    for (auto const& path : paths) {
        fs::path const folder = make_working_folder(app, path, path == paths[1] ? "{\"src\":\"" + missing + "\"}" : "{\"doc\":\"" + path + "\"}");
        write_file(folder / "path", path);
        // The fourth document's file is gone: the flush must not make it again.
        if (path != paths[3])
            write_file(path, "");
    }
    // Drafts of a document never opened have no path: they are kept, never flushed.
    fs::path const unnamed = make_working_folder(app, "unnamed", "{}");
    std::ostringstream errors;
    flush_all_documents(app, errors);
    auto const lines = errors.str();
    // Exactly two failures, one line each: the missing image and the file that is gone.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("Failed to save \"" + paths[1] + "\" on the way out: An image of the document is missing: No such file or directory\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Failed to save \"" + paths[3] + "\" on the way out: The file was moved or deleted.\n"), std::string::npos) << lines;
    // The flush does not make the deleted file again.
    EXPECT_FALSE(fs::exists(paths[3]));
    for (auto const& path : { paths[0], paths[2] }) {
        SCOPED_TRACE(path);
        // The record at index 1 holds the packed working copy.
        EXPECT_EQ(read_zip_records(read_file(path)).at(1).stored, "{\"doc\":\"" + path + "\"}");
    }
    // A failed pack leaves the existing file as it was, here still empty.
    EXPECT_EQ(read_file(paths[1]), "");
    // The two failed documents stay dirty.
    EXPECT_EQ(list_dirty_documents(app).size(), 2u);

    std::ostringstream again;
    flush_all_documents(app, again);
    // A second flush fails the same way and reports the same lines.
    EXPECT_EQ(again.str(), errors.str());
    // Pruning keeps the pathless folder and the folder whose pack failed, and removes the folder
    // of a document that was packed.
    prune_working_folders(app, again);
    EXPECT_TRUE(fs::exists(unnamed));
    EXPECT_TRUE(fs::exists(app.documents() / cache::key_for_path(paths[1])));
    EXPECT_FALSE(fs::exists(app.documents() / cache::key_for_path(paths[0])));
}

TEST(DocumentCommands, PackAndCloseWorkOnANeverOpenedPathAndPeeksCreateNothing) {
    TestApp app;
    // Packing a path never opened fails, yet its folder is created with only assets and a lock.
    EXPECT_EQ(pack_document_blocking(app, "/never.vellor").error(), "The document has no working copy to save.");
    fs::path const folder = app.documents() / cache::key_for_path("/never.vellor");
    EXPECT_EQ(names_in(folder), (std::vector<std::string> { "assets", "lock" }));
    // Closing a never-opened path succeeds and leaves its folder with an assets directory.
    EXPECT_TRUE(close_document_blocking(app, "/closed.vellor").has_value());
    EXPECT_TRUE(fs::is_directory(app.documents() / cache::key_for_path("/closed.vellor") / "assets"));

    fs::path const markdown = app.root() / "notes.md";
    write_file(markdown, "# Notes\n");
    EXPECT_EQ(peek_document_blocking(markdown.string()).value(), std::nullopt);
    EXPECT_EQ(peek_document_source_blocking(markdown.string()).value(), std::nullopt);
    // The peeks at a Markdown file return nothing and create no folder: only the two made above
    // exist.
    EXPECT_EQ(names_in(app.documents()).size(), 2u);

    std::string const path = (app.root() / "d.vellor").string();
    ASSERT_TRUE(save_document_draft_blocking(app, path, "{\"x\":1}", std::nullopt, Source { "a.docx", 9 }, std::nullopt).has_value());
    ASSERT_TRUE(pack_document_blocking(app, path).has_value());
    EXPECT_EQ(peek_document_blocking(path).value(), "{\"x\":1}");
    EXPECT_EQ(peek_document_source_blocking(path).value(), (Source { "a.docx", 9 }));
    ASSERT_TRUE(close_document_blocking(app, path).has_value());
    // After closing, the folder is back to only assets and the lock.
    EXPECT_EQ(names_in(app.documents() / cache::key_for_path(path)), (std::vector<std::string> { "assets", "lock" }));
}

TEST(DocumentLock, OverlappingPacksAndDraftsNeverMarkCleanWhatTheFileLacks) {
    // Drafts and packs of one document from several threads, as the flush, conversions and the assistant
    // make them beside the editor's own queue. Whenever the working copy counts as clean afterwards, the
    // file must hold exactly that text.
    TestApp app;
    std::string const path = (app.root() / "raced.vellor").string();
    fs::path const folder = make_working_folder(app, path, "{\"n\":0}");
    // Shared by all threads, so every draft text is distinct.
    std::atomic<int> next { 1 };
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    // By parity of t + i, threads 0 and 2 draft three times and pack twice,
                    // threads 1 and 3 the reverse: ten drafts and ten packs per round.
                    if ((t + i) % 2 == 0)
                        (void)save_document_draft_blocking(app, path, "{\"n\":" + std::to_string(next++) + "}", std::nullopt, std::nullopt, std::nullopt);
                    else
                        (void)container::pack_working_copy(app, folder, path);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        std::string const working = read_file(folder / "document.json");
        // Which text wins is left open; the only check is that a clean marker matches the packed
        // text.
        if (cache::is_clean(folder, working)) {
            ASSERT_EQ(read_zip_records(read_file(path)).at(1).stored, working) << "round " << round;
        }
    }
}
