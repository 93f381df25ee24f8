/*
 * Checks that packing writes a document's working folder into a Zip container, and what packing
 * refuses. pack_working_copy reads document.json and manifest.json from the folder and adds each
 * image the body names under assets. It writes through the staging folder, which must end empty,
 * and then marks the folder clean. pack_document_text writes given text straight into the file
 * without writing to the data folders, taking each image from the working folder or else from the
 * existing file. Both refuse a file that another program changed since the last pack, unless told
 * to replace it. Every failure must leave the file, the clean marker and the staging folder as
 * they were.
 */
#include "src/document/cache.h"
#include "src/document/container.h"
#include "src/document/housekeeping.h"
#include "src/document/images.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <sys/stat.h>

using namespace vellora::document;
using namespace vellora::document::container;
using namespace vellora::document::testing;

namespace {

// What a pack writes for a folder without a manifest under the test app's default version.
std::string const minimal_manifest = R"({"format":"vellor","version":1,"app":"1.0.3"})";

// A working folder for book.vellor holding three stored images, of which the body references two.
struct Fixture {
    TestApp app;
    std::string path = (app.root() / "book.vellor").string();
    fs::path folder;
    // After the constructor, low sorts before high. unreferenced is stored but never named by the
    // body.
    std::string low, high, unreferenced;  // asset names

    explicit Fixture(std::optional<std::string> manifest = std::nullopt) {
        folder = make_working_folder(app, path, std::nullopt, manifest);
        low = store_asset(folder, "low image", "png").value();
        high = store_asset(folder, "high image", "jpg").value();
        unreferenced = store_asset(folder, "unused image", "gif").value();
        // Ordering the two by name lets the tests predict the sorted entry order.
        if (low > high)
            std::swap(low, high);
        // The higher name first and twice: the entries come sorted and once each.
        write_document("{\"content\":[{\"src\":\"assets/" + high + "\"},{\"src\":\"assets/" + low + "\"},\"assets/" + high + "\"]}");
    }

    void write_document(std::string const& text) { write_file(folder / "document.json", text); }
    std::string document() const { return read_file(folder / "document.json"); }
};

}

// Entries come in a fixed order: the manifest, the body, then the referenced images sorted by
// name. The unreferenced image is left out.
TEST(Pack, WritesTheManifestTheWorkingCopyAndExactlyTheReferencedImages) {
    Fixture f;
    ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    std::string const archive = read_file(f.path);
    auto const records = read_zip_records(archive);
    ASSERT_EQ(zip_names(archive), (std::vector<std::string> { "manifest.json", "document.json", "assets/" + f.low, "assets/" + f.high }));
    EXPECT_EQ(records[0].stored, minimal_manifest);
    EXPECT_EQ(records[1].stored, f.document());
    EXPECT_EQ(records[2].stored, read_file(f.folder / "assets" / f.low));
    for (auto const& record : records) {
        SCOPED_TRACE(record.name);
        // Method 0 means stored without compression, and an unset flag bit 0 means not encrypted.
        EXPECT_EQ(record.method, 0);
        EXPECT_EQ(record.flags & 1, 0);
        // A fixed zero time and a constant date keep the bytes independent of the clock, which the
        // byte-identical test relies on.
        EXPECT_EQ(record.dos_time, 0x0000);
        EXPECT_EQ(record.dos_date, 0x0021);
        // The high half of the external attributes holds the Unix mode, here a regular file with
        // permissions 644.
        EXPECT_EQ(record.attributes >> 16, 0100644u);
        EXPECT_EQ(record.crc, crc32(record.stored));
        EXPECT_EQ(record.local_extra + record.central_extra, 0);
    }
    // Clean now, and nothing left in the staging directory.
    EXPECT_TRUE(vellora::document::cache::is_clean(f.folder, f.document()));
    EXPECT_TRUE(names_in(f.app.staging()).empty());
    EXPECT_TRUE(unzip_accepts(f.path));
}

TEST(Pack, GivesByteIdenticalContainersWhenPackedTwice) {
    Fixture f;
    ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    std::string const first = read_file(f.path);
    ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    EXPECT_EQ(read_file(f.path), first);
}

// The working manifest's keys are written in one fixed order, the unknown key x is dropped, and
// app becomes the running version. version 0 and the share, source and view records stay.
TEST(Pack, KeepsTheWorkingManifestButNamesTheRunningVersion) {
    for (auto const& [manifest, written] : std::vector<std::pair<std::optional<std::string>, std::string>> {
             { std::nullopt, R"({"format":"vellor","version":1,"app":"2.0.0"})" },
             { R"({"version":0,"format":"vellor","app":"0.9","view":"page","x":1,"source":{"name":"a.docx","modified":7},"share":{"docId":"d","path":"p","pageStyle":"note"}})",
                 R"({"format":"vellor","version":0,"app":"2.0.0","share":{"docId":"d","path":"p","pageStyle":"note"},"source":{"name":"a.docx","modified":7},"view":"page"})" },
         }) {
        SCOPED_TRACE(manifest.value_or("no manifest"));
        Fixture f(manifest);
        f.app.version = "2.0.0";
        ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
        EXPECT_EQ(read_zip_records(read_file(f.path)).at(0).stored, written);
    }
}

TEST(Pack, WritesOnlyTwoEntriesWhenNothingIsReferenced) {
    Fixture f;
    std::string const a(64, 'a');
    // a has 64 characters, the length of a SHA-256 hex name, yet each reference breaks a rule: an
    // uppercase extension, a nine-letter extension, a second extension, or an uppercase first
    // character.
    f.write_document("assets/" + a + ".PNG assets/" + a + ".abcdefghi assets/" + a + ".png.gz assets/A" + a.substr(1) + ".png");
    ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    EXPECT_EQ(zip_names(read_file(f.path)), (std::vector<std::string> { "manifest.json", "document.json" }));
}

// Each case spoils one input before a pack. The pack must fail with a message starting as given.
// The old file, the clean marker for the old text and the empty staging folder must all survive.
TEST(Pack, FailuresLeaveTheDocumentTheMarkerAndTheStagingDirectoryAsTheyWere) {
    struct Case {
        std::string name;
        std::function<void(Fixture&)> prepare;
        std::string message_start;
    };
    for (auto const& c : std::vector<Case> {
             { "no working copy", [](Fixture& f) { fs::remove(f.folder / "document.json"); }, "The document has no working copy to save." },
             { "a working copy that is not text", [](Fixture& f) { f.write_document("\xFF"); },
                 "Failed to read the document's working copy: stream did not contain valid UTF-8" },
             { "a newer working manifest", [](Fixture& f) { write_file(f.folder / "manifest.json", R"({"format":"vellor","version":2,"app":"x"})"); },
                 "This document was saved by a newer version of Vellora." },
             { "a foreign working manifest", [](Fixture& f) { write_file(f.folder / "manifest.json", R"({"format":"zip","version":1,"app":"x"})"); },
                 "This is not a Vellora document." },
             { "an unreadable working manifest", [](Fixture& f) { write_file(f.folder / "manifest.json", "{"); },
                 "The document's manifest is unreadable: EOF while parsing an object at line 1 column 1" },
             { "a referenced image that is missing", [](Fixture& f) { fs::remove(f.folder / "assets" / f.low); },
                 "An image of the document is missing: No such file or directory" },
             { "a referenced image that is a folder", [](Fixture& f) {
                  fs::remove(f.folder / "assets" / f.low);
                  fs::create_directory(f.folder / "assets" / f.low);
              },
                 "An image of the document is missing: Is a directory" },
             { "a destination folder that does not exist", [](Fixture& f) { f.path = (f.app.root() / "gone" / "book.vellor").string(); },
                 "Failed to save the file: No such file or directory" },
             { "a read-only destination", [](Fixture& f) { fs::permissions(f.path, fs::perms::owner_read | fs::perms::group_read); },
                 "Failed to save the file: Permission denied" },
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Known content that shows whether the file was overwritten.
        write_file(f.path, "the old file");
        ASSERT_TRUE(vellora::document::cache::mark_clean(f.folder, "the old text").has_value());
        c.prepare(f);
        auto const packed = pack_working_copy(f.app, f.folder, f.path);
        ASSERT_FALSE(packed.has_value());
        EXPECT_TRUE(packed.error().starts_with(c.message_start)) << packed.error();
        // The missing-folder case points path at a file that never exists.
        if (fs::exists(f.path)) {
            EXPECT_EQ(read_file(f.path), "the old file");
        }
        // The marker file holds the SHA-256 hex of the text that was marked clean.
        EXPECT_EQ(read_file(f.folder / "clean"), sha256_hex("the old text"));
        EXPECT_TRUE(names_in(f.app.staging()).empty());
    }
}

// The new file takes the old file's mode 600, not a default mode.
TEST(Pack, KeepsTheDocumentsPermissionBits) {
    Fixture f;
    write_file(f.path, "old");
    fs::permissions(f.path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    EXPECT_EQ(fs::status(f.path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Pack, RefusesEntriesBeyondThirtyTwoBitSizes) {
    Fixture f;
    // A sparse image of 4 GiB: nothing is read, the size alone is refused.
    fs::path const image = f.folder / "assets" / f.low;
    // 0x100000000 is 4 GiB, one byte past the largest 32-bit size, and truncate makes the file
    // without writing any data.
    ASSERT_EQ(::truncate(image.c_str(), 0x100000000LL), 0);
    auto const packed = pack_working_copy(f.app, f.folder, f.path);
    ASSERT_FALSE(packed.has_value());
    EXPECT_EQ(packed.error(), "Failed to save the document: i/o error: File too large");
    EXPECT_FALSE(fs::exists(f.path));
    EXPECT_TRUE(names_in(f.app.staging()).empty());
}

// A damaged working image is never packed. When the existing file holds the image whole, the pack
// takes it from there and restores it in the folder. Otherwise the pack refuses and leaves the
// file and the marker alone.
TEST(Pack, NeverWritesAnImageWhoseBytesDoNotMatchItsName) {
    struct Case {
        std::string name;
        std::function<std::string(std::string)> damage;
        bool file_has_a_good_copy;
    };
    auto const emptied = [](std::string) { return std::string(); };
    for (auto const& c : std::vector<Case> {
             { "an emptied image, the document holding it", emptied, true },
             { "a truncated image, the document holding it", [](std::string image) { return image.substr(0, 4); }, true },
             { "an image with the right size but other bytes", [](std::string image) { image[0] ^= 0x20; return image; }, true },
             { "an emptied image, the document holding none", emptied, false },
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.file_has_a_good_copy) {
            ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
        } else {
            // A file that holds a body but no copy of any image.
            write_file(f.path, build_zip({ { "document.json", "{}" } }));
        }
        std::string const before = read_file(f.path);
        std::string const image = read_file(f.folder / "assets" / f.low);
        // A power loss after an open left the image damaged; then the user went on writing.
        write_file(f.folder / "assets" / f.low, c.damage(image));
        // An edit plus a marker for other text make the working copy dirty, so the pack has
        // something to save.
        f.write_document(f.document() + " ");
        ASSERT_TRUE(vellora::document::cache::mark_clean(f.folder, "the old text").has_value());

        auto const packed = pack_working_copy(f.app, f.folder, f.path);
        if (c.file_has_a_good_copy) {
            ASSERT_TRUE(packed.has_value()) << packed.error();
            auto const records = read_zip_records(read_file(f.path));
            // Record 2 is the lower image, the one that was damaged.
            ASSERT_EQ(records.at(2).name, "assets/" + f.low);
            EXPECT_EQ(records[2].stored, image);
            EXPECT_EQ(records[1].stored, f.document());
            // The working folder has its image back, and the working copy is saved.
            EXPECT_EQ(read_file(f.folder / "assets" / f.low), image);
            EXPECT_TRUE(vellora::document::cache::is_clean(f.folder, f.document()));
        } else {
            ASSERT_FALSE(packed.has_value());
            EXPECT_EQ(packed.error(), "An image of the document is damaged: assets/" + f.low
                    + " does not hold the image its name stands for, and the document file holds no copy of it");
            EXPECT_EQ(read_file(f.path), before);
            EXPECT_EQ(read_file(f.folder / "clean"), sha256_hex("the old text"));
        }
        EXPECT_TRUE(names_in(f.app.staging()).empty());
        for (auto const& name : names_in(f.folder / "assets"))
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

// Another program's change since the last pack: written over, replaced by `mv`, removed, or only touched
// or copied back with the same content (not a change).
TEST(Pack, RefusesToOverwriteAFileChangedSinceTheLastPackUnlessTold) {
    struct Case {
        char const* name;
        std::function<void(Fixture&)> change;
        std::optional<std::string> refusal;
    };
    // An archive that another program might write; the cases put it over the file or move it into
    // place.
    auto const foreign = [](Fixture&) { return build_zip({ { "manifest.json", minimal_manifest }, { "document.json", "{\"theirs\":true}" } }); };
    std::vector<Case> const cases {
        { "written over", [&](Fixture& f) { write_file(f.path, foreign(f)); }, "The file was changed by another program." },
        { "replaced by a move", [&](Fixture& f) {
             write_file(f.path + ".theirs", foreign(f));
             fs::rename(f.path + ".theirs", f.path);
         }, "The file was changed by another program." },
        { "removed", [](Fixture& f) { fs::remove(f.path); }, "The file was moved or deleted." },
        { "copied back with the same content", [](Fixture& f) {
             // The same bytes under a new file, which the pack must not treat as a change.
             std::string const same = read_file(f.path);
             fs::remove(f.path);
             write_file(f.path, same);
         }, std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture f;
        ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
        test.change(f);
        // An empty string when the file was removed, so the check after the refusal covers that
        // case too.
        std::string const before = fs::exists(f.path) ? read_file(f.path) : "";
        f.write_document("{\"mine\":\"newer\"}");
        auto const packed = pack_working_copy(f.app, f.folder, f.path);
        if (!test.refusal) {
            EXPECT_TRUE(packed.has_value()) << packed.error();
            continue;
        }
        ASSERT_FALSE(packed.has_value());
        EXPECT_EQ(packed.error(), *test.refusal);
        EXPECT_EQ(fs::exists(f.path) ? read_file(f.path) : "", before);
        // A refused pack leaves the working copy dirty.
        EXPECT_FALSE(vellora::document::cache::is_clean(f.folder, f.document()));
        EXPECT_TRUE(names_in(f.app.staging()).empty());
        // The writer's answer "keep mine" packs over it, and the pack after that is an ordinary one.
        ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path, WhenChanged::Replace).has_value());
        EXPECT_EQ(read_zip_records(read_file(f.path)).at(1).stored, "{\"mine\":\"newer\"}");
        f.write_document("{\"mine\":\"newest\"}");
        // The forced pack makes the file count as this program's again, so the next ordinary pack
        // is not refused.
        EXPECT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    }
}

// The page's newest text when its working copy could not be written: the working folder and the staging
// folder take no write (both are made immutable here, as a full or read-only data folder refuses them).
TEST(PackText, WritesTheTextStraightIntoTheFileAndNothingIntoTheDataOrCacheFolders) {
    // A stored source and view that must carry over into the manifest of the direct pack.
    Fixture f(R"({"format":"vellor","version":1,"app":"1.0.3","source":{"name":"a.docx","modified":7},"view":"page"})");
    ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    // This image was stored after the last pack, so the file has no copy. It must be read from the
    // working folder, even though that folder is immutable.
    std::string const added = store_asset(f.folder, "an image not yet packed", "png").value();
    std::string const text = "{\"content\":[{\"src\":\"assets/" + f.low + "\"},{\"src\":\"assets/" + added + "\"}],\"newest\":true}";
    auto const working = names_in(f.folder);
    std::string const draft = f.document();
    ASSERT_TRUE(set_immutable(f.folder, true));
    ASSERT_TRUE(set_immutable(f.app.staging(), true));

    // The share argument replaces the manifest's share record, while the view and the source stay
    // from the stored manifest.
    auto const packed = pack_document_text(f.app, f.path, text, Share { "d-1", f.path, std::nullopt }, std::nullopt);
    // The immutable flags are cleared before any assertion can return, so the fixture can still
    // delete the folders.
    set_immutable(f.folder, false);
    set_immutable(f.app.staging(), false);
    ASSERT_TRUE(packed.has_value()) << packed.error();
    auto const records = read_zip_records(read_file(f.path));
    // The two images appear sorted by name, whichever of them is lower.
    ASSERT_EQ(zip_names(read_file(f.path)), (std::vector<std::string> { "manifest.json", "document.json", "assets/" + std::min(f.low, added), "assets/" + std::max(f.low, added) }));
    // The page's share record, the stored view and source.
    EXPECT_EQ(records[0].stored, R"({"format":"vellor","version":1,"app":"1.0.3","share":{"docId":"d-1","path":")" + f.path + R"("},"source":{"name":"a.docx","modified":7},"view":"page"})");
    EXPECT_EQ(records[1].stored, text);
    EXPECT_TRUE(unzip_accepts(f.path));
    EXPECT_EQ(names_in(f.folder), working);
    EXPECT_EQ(f.document(), draft);
    EXPECT_TRUE(names_in(f.app.staging()).empty());
    for (auto const& name : names_in(f.app.root()))
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

// Images come from the working folder when they are whole there, else from the document file.
TEST(PackText, TakesEachImageFromTheWorkingFolderOrElseFromTheDocumentFile) {
    struct Case {
        std::string name;
        std::function<void(Fixture&)> damage;
        std::optional<std::string> refusal;
    };
    for (auto const& c : std::vector<Case> {
             { "every image whole in the working folder", [](Fixture&) {}, std::nullopt },
             { "an image emptied in the working folder", [](Fixture& f) { write_file(f.folder / "assets" / f.low, ""); }, std::nullopt },
             { "an image missing from the working folder", [](Fixture& f) { fs::remove(f.folder / "assets" / f.low); }, std::nullopt },
             { "no working folder at all", [](Fixture& f) { fs::remove_all(f.folder); }, std::nullopt },
             { "an image in neither", [](Fixture& f) {
                  fs::remove(f.folder / "assets" / f.low);
                  write_file(f.path, build_zip({ { "manifest.json", minimal_manifest }, { "document.json", "{}" } }));
                  // Recording the stamp makes the rewritten file count as this program's, so the
                  // pack reaches the image lookup instead of refusing a changed file.
                  vellora::document::cache::record_file_stamp(f.folder, f.path);
              },
                 "An image of the document is missing: the document file holds no copy of it" },
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
        std::string const image = read_file(f.folder / "assets" / f.low);
        c.damage(f);
        // Read after the damage step, since one case rewrites the file.
        std::string const before = read_file(f.path);
        std::string const text = "{\"src\":\"assets/" + f.low + "\"}";
        auto const packed = pack_document_text(f.app, f.path, text, std::nullopt, std::nullopt);
        if (c.refusal) {
            ASSERT_FALSE(packed.has_value());
            EXPECT_EQ(packed.error(), *c.refusal);
            EXPECT_EQ(read_file(f.path), before);
            continue;
        }
        ASSERT_TRUE(packed.has_value()) << packed.error();
        auto const records = read_zip_records(read_file(f.path));
        // The manifest, the body and the one image.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[1].stored, text);
        EXPECT_EQ(records[2].stored, image);
    }
}

// After the direct pack the working copy is older than the file: the exit flush must not pack it over the
// file, whether or not the working copy could be removed.
TEST(PackText, LeavesNothingThatTheExitFlushWouldPackOverTheNewerFile) {
    for (bool const removable : { true, false }) {
        SCOPED_TRACE(removable ? "the older working copy can be removed" : "the older working copy cannot be removed");
        Fixture f;
        // The path file lets the exit flush find which file the folder belongs to.
        write_file(f.folder / "path", f.path);
        ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
        f.write_document("{\"older\":\"unsaved\"}");
        if (!removable)
            ASSERT_TRUE(set_immutable(f.folder / "document.json", true));

        // The direct pack leaves the draft older than the file, and it removes the working copy
        // when it can.
        ASSERT_TRUE(pack_document_text(f.app, f.path, "{\"newest\":true}", std::nullopt, std::nullopt).has_value());
        std::ostringstream errors;
        // The flush writes its failures to the stream instead of returning them.
        flush_all_documents(f.app, errors);
        set_immutable(f.folder / "document.json", false);
        EXPECT_EQ(read_zip_records(read_file(f.path)).at(1).stored, "{\"newest\":true}");
        // The working copy is gone exactly when it could be removed.
        EXPECT_EQ(fs::exists(f.folder / "document.json"), !removable);
        if (removable) {
            EXPECT_EQ(errors.str(), "");
            // The next draft and pack go on as usual: the file is known as this program's.
            f.write_document("{\"later\":true}");
            auto const later = pack_working_copy(f.app, f.folder, f.path);
            EXPECT_TRUE(later.has_value()) << later.error();
        } else {
            // A copy that could not be removed is refused by the flush as a changed file, so the
            // newer file survives.
            EXPECT_EQ(errors.str(), "Failed to save \"" + f.path + "\" on the way out: The file was changed by another program.\n");
        }
    }
}

TEST(PackText, RefusesAFileAnotherProgramChangedAndLeavesNoTemporaryBesideIt) {
    Fixture f;
    ASSERT_TRUE(pack_working_copy(f.app, f.folder, f.path).has_value());
    std::string const theirs = build_zip({ { "manifest.json", minimal_manifest }, { "document.json", "{\"theirs\":true}" } });
    write_file(f.path, theirs);
    auto const packed = pack_document_text(f.app, f.path, "{\"mine\":true}", std::nullopt, std::nullopt);
    ASSERT_FALSE(packed.has_value());
    EXPECT_EQ(packed.error(), "The file was changed by another program.");
    EXPECT_EQ(read_file(f.path), theirs);
    for (auto const& name : names_in(f.app.root()))
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
}
