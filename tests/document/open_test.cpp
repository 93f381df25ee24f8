/*
 * Checks how opening a document file fills its working folder under the app's data folder, and
 * what the open hands back. open_working_copy reads the file and unpacks the body, the manifest
 * and the images into a folder named by cache::key_for_path. It returns either text or a container
 * result holding the document, the share record, the view and any unsaved working copy worth
 * offering back. The tests build archives with build_zip, open them, and compare the folder's
 * files, the clean marker and the exact error strings. A refusal must leave no half-written folder
 * and no temporary file. Crafted deflate streams exercise the limits on entry count, total size
 * and inflation ratio.
 */
#include "src/document/cache.h"
#include "src/document/container.h"
#include "src/document/images.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellora::document;
using namespace vellora::document::container;
using namespace vellora::document::testing;
namespace cache = vellora::document::cache;

namespace {

// The manifest every container case packs. The container result must report its share record and
// view. Its view differs from the working manifests the tests write, so an overwrite shows.
std::string const manifest_text = R"({"format":"vellor","version":1,"app":"0.9","share":{"docId":"d","path":"p"},"view":"page"})";
// Prefix of every refusal of a damaged archive; the specific reason follows it.
std::string const damaged = "The document is damaged: ";

// Unwraps a successful open whose content is a container. std::get throws std::bad_variant_access
// if the open gave the text alternative instead, which fails the test.
OpenDocumentResult::Container const& as_container(vellora::Result<OpenDocumentResult> const& result) {
    return std::get<OpenDocumentResult::Container>(result.value().content);
}

// The name form the tests treat as a valid image name: the SHA-256 hex of the bytes, a dot, then
// the extension. For example, "good" with "png" gives 64 hex characters followed by ".png".
std::string image_name(std::string_view bytes, std::string_view extension) {
    return sha256_hex(bytes) + "." + std::string(extension);
}

// Lists every path under root, relative and sorted, so whole trees compare with ==. An error stops
// the walk early, and a missing root gives an empty list.
std::vector<std::string> everything_below(fs::path const& root) {
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
        paths.push_back(fs::relative(it->path(), root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}

// Recovery is offered only when a working copy exists, is not marked clean for its own text, and
// differs from the file's body. Trace of "a dirty working copy equal to the file": the marker
// names other while the copy holds file_text, so the copy is dirty, but it matches the file and
// nothing is offered.
TEST(Open, OffersUnsavedChangesBackExactlyWhenTheyDifferFromTheFile) {
    std::string const file_text = "{\"file\":1}", other = "{\"unsaved\":2}";
    struct Case {
        std::string name;
        bool file_has_document;
        std::optional<std::string> working;  // none: no working copy
        std::optional<std::string> marker_of;  // the text the marker names; none: no marker
        // Whether the open must return the working copy as recovery and leave the folder as it
        // was, apart from "path".
        bool recovery;
    };
    for (auto const& c : std::vector<Case> {
             { "no working copy", true, std::nullopt, std::nullopt, false },
             { "a clean working copy", true, other, other, false },
             { "a dirty working copy equal to the file", true, file_text, other, false },
             { "a dirty working copy that differs", true, other, file_text, true },
             { "a working copy without marker that differs", true, other, std::nullopt, true },
             { "an empty file and no working copy", false, std::nullopt, std::nullopt, false },
             { "an empty file and a clean working copy", false, other, other, false },
             { "an empty file and a dirty working copy", false, other, std::nullopt, true },
         }) {
        SCOPED_TRACE(c.name);
        TestApp app;
        std::string const path = (app.root() / "book.vellor").string();
        // An empty file stands for a new document; it holds no archive at all.
        write_file(path, c.file_has_document ? build_zip({ { "manifest.json", manifest_text }, { "document.json", file_text } }) : "");
        // The working manifest has view "own", so the test can tell whether the open replaced it
        // with the file's manifest.
        fs::path const folder = make_working_folder(app, path, c.working, R"({"format":"vellor","version":1,"app":"x","view":"own"})");
        if (c.marker_of) {
            ASSERT_TRUE(cache::mark_clean(folder, *c.marker_of).has_value());
        }
        // Captured before the open, so the recovery case can prove the marker was left alone.
        std::string const marker_before = fs::exists(folder / "clean") ? read_file(folder / "clean") : "";

        auto const opened = open_working_copy(app, path);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        auto const& result = as_container(opened);
        EXPECT_EQ(result.key, cache::key_for_path(path));
        // Every successful open records the file's path in the folder, with or without recovery.
        EXPECT_EQ(read_file(folder / "path"), path);
        if (c.recovery) {
            EXPECT_EQ(result.recovery, c.working);
            // Nothing but "path" was written.
            EXPECT_EQ(read_file(folder / "document.json"), *c.working);
            EXPECT_EQ(read_file(folder / "manifest.json"), R"({"format":"vellor","version":1,"app":"x","view":"own"})");
            EXPECT_EQ(fs::exists(folder / "clean") ? read_file(folder / "clean") : "", marker_before);
        } else {
            EXPECT_EQ(result.recovery, std::nullopt);
        }
        if (c.file_has_document) {
            EXPECT_EQ(result.document, file_text);
            EXPECT_EQ(result.share, (Share { "d", "p", std::nullopt }));
            EXPECT_EQ(result.view, "page");
            // Without recovery, the folder is overwritten from the file and marked clean for the
            // file's body.
            if (!c.recovery) {
                EXPECT_EQ(read_file(folder / "document.json"), file_text);
                EXPECT_TRUE(cache::is_clean(folder, file_text));
                EXPECT_EQ(read_file(folder / "manifest.json"), manifest_text);
            }
        } else {
            // An empty file yields no document, share or view, even when a working copy exists.
            EXPECT_EQ(result.document, std::nullopt);
            EXPECT_EQ(result.share, std::nullopt);
            EXPECT_EQ(result.view, std::nullopt);
        }
    }
}

// A file that is not an archive but reads as text comes back whole as text, and no folder is
// created for it. Bytes that are neither text nor an archive are refused.
TEST(Open, GivesTextBackAndCreatesNothingForTextOrForeignFiles) {
    TestApp app;
    std::string const path = (app.root() / "notes.vellor").string();
    std::string const text = "<!-- vellor:share abc p -->\n# Title\n";
    write_file(path, text);
    auto const opened = open_working_copy(app, path);
    ASSERT_TRUE(opened.has_value());
    // The JSON form escapes the newlines of the text.
    EXPECT_EQ(opened->to_json(), "{\"kind\":\"text\",\"key\":\"" + cache::key_for_path(path) + "\",\"text\":\"<!-- vellor:share abc p -->\\n# Title\\n\"}");
    // These bytes begin like a PNG image, so they are neither text nor an archive.
    write_file(path, "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(open_working_copy(app, path).error(), "The file is not a document.");
    // Neither the accepted text nor the refused bytes create the documents folder.
    EXPECT_FALSE(fs::exists(app.documents()));
}

// Only the three well-formed asset entries may produce files. A file already in place is judged by
// its size alone.
TEST(Open, UnpacksOnlyValidAssetNamesAndWritesNothingOutsideAssets) {
    TestApp app;
    std::string const path = (app.root() / "doc" / "book.vellor").string();
    std::string const good = image_name("good", "png"), kept = image_name("kept", "jpg"), emptied = image_name("emptied", "gif");
    std::vector<ZipEntry> entries { { "document.json", R"({"n1":"x"})" }, { "assets/" + good, "good" }, { "assets/" + kept, "the archive's bytes" },
        { "assets/" + emptied, "emptied" } };
    // Each of these names breaks a rule: an absolute or parent path, a backslash, a subfolder, a
    // wrong-case folder or extension, an over-long extension, an uppercase hex digit, a trailing
    // path, a bare folder entry, or a prefix before assets. The tree comparison below proves that
    // none of them became a file anywhere under the root.
    for (std::string const& hostile : std::vector<std::string> { "/abs/" + good, "../" + good, "assets/../" + good, "assets/../../escape.png", "assets\\" + good,
             "assets/sub/" + good, "Assets/" + image_name("x", "png"), "assets/", "assets/" + image_name("y", "PNG"),
             "assets/" + image_name("z", "abcdefghi"), "assets/A" + good.substr(1), "assets/" + good + "/x", "x/assets/" + good })
        entries.push_back({ hostile, "hostile" });
    write_file(path, build_zip(entries));
    fs::path const folder = make_working_folder(app, path, std::nullopt);
    // "its own bytes here!" and the entry's "the archive's bytes" are both 19 bytes long, so the
    // size rule keeps this file.
    write_file(folder / "assets" / kept, "its own bytes here!");
    // Taken now, so the test can show the kept image was not rewritten at all.
    auto const before = fs::last_write_time(folder / "assets" / kept);
    // A power loss after an open can leave an unpacked image empty under its name.
    write_file(folder / "assets" / emptied, "");

    ASSERT_TRUE(open_working_copy(app, path).has_value());
    // Besides the assets, the open leaves clean, document.json, lock, path and stamp in the
    // folder. No manifest.json appears because the archive has none.
    std::vector<std::string> expected { "data", "data/documents", "data/documents/" + cache::key_for_path(path),
        "data/documents/" + cache::key_for_path(path) + "/assets", "data/documents/" + cache::key_for_path(path) + "/assets/" + good,
        "data/documents/" + cache::key_for_path(path) + "/assets/" + kept, "data/documents/" + cache::key_for_path(path) + "/assets/" + emptied,
        "data/documents/" + cache::key_for_path(path) + "/clean", "data/documents/" + cache::key_for_path(path) + "/document.json",
        "data/documents/" + cache::key_for_path(path) + "/lock", "data/documents/" + cache::key_for_path(path) + "/path",
        "data/documents/" + cache::key_for_path(path) + "/stamp", "doc", "doc/book.vellor" };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(everything_below(app.root()), expected);
    EXPECT_EQ(read_file(folder / "assets" / good), "good");
    // An image in place is not rewritten, even when the archive's bytes differ, as long as its size is the
    // entry's; a file of another size is not the image and is replaced.
    EXPECT_EQ(read_file(folder / "assets" / kept), "its own bytes here!");
    EXPECT_EQ(fs::last_write_time(folder / "assets" / kept), before);
    // The emptied file had size 0, not the entry's 7, so it was replaced.
    EXPECT_EQ(read_file(folder / "assets" / emptied), "emptied");
}

// Each case must fail with its exact message, write no path file, and leave no .tmp file among the
// assets.
TEST(Open, RefusesDamagedForeignAndNewerContainers) {
    std::string const good = image_name("good", "png");
    // 2 << 20 is 2 MiB, twice the 1 MiB total that its case's limits allow.
    std::string const bomb_image(2 << 20, 'b');
    struct Case {
        std::string name;
        std::vector<ZipEntry> entries;
        std::string message;
        bool image_unpacked = false;  // the image entry before the fault is in place afterwards
        UnpackLimits limits = {};
    };
    // As the cases use ZipEntry, the third field supplies compressed bytes, the fourth the general
    // flags, the fifth a CRC override and the sixth the declared size. In UnpackLimits, the first
    // field caps the entry count (3 entries against 2) and the second caps the total size. In the
    // foreign-manifest case the image comes first, so it is unpacked before the manifest is read
    // and stays behind.
    for (auto const& c : std::vector<Case> {
             { "an encrypted entry with an ignored name", { { "document.json", "{}" }, { "notes.txt", "x", std::nullopt, 1 } },
                 damaged + "unsupported Zip archive: No password provided" },
             { "a wrong checksum in the body", { { "document.json", "{}", std::nullopt, 0, 1234 } }, damaged + "Invalid checksum" },
             { "a wrong checksum in an image", { { "assets/" + good, "good", std::nullopt, 0, 1234 } }, "Failed to unpack an image: Invalid checksum" },
             { "a foreign manifest after an image", { { "assets/" + good, "good" }, { "manifest.json", R"({"format":"other","version":1,"app":"x"})" } },
                 "This is not a Vellora document.", true },
             { "a newer manifest", { { "manifest.json", R"({"format":"vellor","version":2,"app":"x"})" } }, "This document was saved by a newer version of Vellora." },
             { "two manifests, the earlier one unreadable", { { "manifest.json", "[1]" }, { "manifest.json", manifest_text } },
                 "The document's manifest is unreadable: invalid type: integer `1`, expected a string at line 1 column 2" },
             { "a manifest nested 100 000 deep", { { "manifest.json", std::string(100000, '[') } },
                 "The document's manifest is unreadable: invalid type: sequence, expected a string at line 1 column 1" },
             { "images beyond the total limit", { { "assets/" + image_name(bomb_image, "png"), bomb_image } },
                 damaged + "invalid Zip archive: the entries unpack to more than the size of any document", false, { 65535, 1 << 20 } },
             { "an image that inflates beyond its declared size", { { "assets/" + image_name("x", "png"), "x", deflate_raw(std::string(1 << 20, 'x'), 3), 0, std::nullopt, 1 } },
                 damaged + "invalid Zip archive: an entry inflates beyond the size its directory declares", false, { 65535, 2 << 20 } },
             { "more entries than the limit", { { "a", "" }, { "b", "" }, { "c", "" } }, damaged + "invalid Zip archive: more entries than any document holds", false, { 2, 1 << 20 } },
             { "a truncated archive", {}, damaged + "invalid Zip archive: Not a zip archive" },
         }) {
        SCOPED_TRACE(c.name);
        TestApp app;
        std::string const path = (app.root() / "book.vellor").string();
        std::string bytes = build_zip(c.entries);
        // The truncated case keeps only the first 600 bytes of an archive with a 1000-byte body,
        // which cuts off its end records.
        if (c.entries.empty())
            bytes = build_zip({ { "document.json", std::string(1000, 'x') } }).substr(0, 600);
        write_file(path, bytes);
        auto const opened = open_working_copy(app, path, c.limits);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), c.message);
        fs::path const folder = app.documents() / cache::key_for_path(path);
        // No path file means the open never completed, whatever else it left behind.
        EXPECT_FALSE(fs::exists(folder / "path"));
        EXPECT_EQ(fs::exists(folder / "assets" / good), c.image_unpacked);
        // No temporary file is left beside the images.
        for (auto const& name : names_in(folder / "assets"))
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

// A packed container with one altered bit must be refused both by the open and by the plain body
// read, with the same message.
TEST(Open, RefusesAPackedContainerWithAnEntryPatchedToEncryptedOrWithAFlippedByte) {
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    fs::path const folder = make_working_folder(app, path, "{\"text\":\"body\"}");
    ASSERT_TRUE(pack_working_copy(app, folder, path).has_value());
    std::string const packed = read_file(path);
    // Record 0 is the manifest, so the body is record 1.
    auto const body = read_zip_records(packed).at(1);
    ASSERT_EQ(body.name, "document.json");

    std::string encrypted = packed;
    // In the Zip layout the general flags sit at offset 6 of a local header and offset 8 of a
    // central one. Setting bit 0 in both marks the entry as encrypted in both places.
    encrypted[body.local_offset + 6] |= 1;
    encrypted[body.central_offset + 8] |= 1;
    std::string flipped = packed;
    // Flipping one bit of the stored data keeps the headers valid but breaks the CRC.
    flipped[body.data_offset + 3] ^= 0x20;
    for (auto const& [bytes, message] : std::vector<std::pair<std::string, std::string>> {
             { encrypted, damaged + "unsupported Zip archive: No password provided" }, { flipped, damaged + "Invalid checksum" } }) {
        SCOPED_TRACE(message);
        write_file(path, bytes);
        EXPECT_EQ(open_working_copy(app, path).error(), message);
        EXPECT_EQ(read_container_document(path).error(), message);
    }
}

// For duplicate names the later entry wins, for the manifest as for the body, so the view is
// "page", not "first".
TEST(Open, TakesTheLaterOfTwoEntriesOfOneName) {
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    write_file(path, build_zip({ { "manifest.json", R"({"format":"vellor","version":1,"app":"x","view":"first"})" }, { "document.json", "first" },
                             { "manifest.json", manifest_text }, { "document.json", "second" } }));
    auto const opened = open_working_copy(app, path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(as_container(opened).document, "second");
    EXPECT_EQ(as_container(opened).view, "page");
    EXPECT_EQ(as_container(opened).share, (Share { "d", "p", std::nullopt }));
}

TEST(Open, LeavesTheWorkingManifestAndCopyWhenTheFileHasNone) {
    // An archive without a single entry holds nothing to lose: it opens as an empty file does.
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    write_file(path, build_zip({}));
    fs::path const folder = make_working_folder(app, path, "{\"kept\":1}", R"({"format":"vellor","version":1,"app":"x"})");
    // Even a copy marked clean must not be overwritten, nor offered back, when the archive holds
    // nothing.
    ASSERT_TRUE(cache::mark_clean(folder, "{\"kept\":1}").has_value());
    auto const opened = open_working_copy(app, path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(as_container(opened).document, std::nullopt);
    EXPECT_EQ(as_container(opened).recovery, std::nullopt);
    EXPECT_EQ(read_file(folder / "document.json"), "{\"kept\":1}");
    EXPECT_EQ(read_file(folder / "manifest.json"), R"({"format":"vellor","version":1,"app":"x"})");
}

TEST(Open, RefusesAContainerWithoutABodyAsDamagedAndKeepsEverythingAsItWas) {
    // Opened as a new document, such a file would lose its images and its manifest to the first save.
    std::string const image = image_name("i", "png");
    struct Case {
        std::string name;
        std::optional<std::string> body;  // none: no "document.json" entry
        std::string reason;
    };
    // A missing body, an empty or white-space body, and an object without members all count as
    // damaged. The image unpacked during the attempt is removed again.
    for (auto const& c : std::vector<Case> {
             { "no body entry beside the manifest and an image", std::nullopt, "document.json is missing" },
             { "an empty body entry", "", "document.json is empty" },
             { "a body of white space", " \r\n\t", "document.json is empty" },
             { "an empty object", "{}", "document.json holds no blocks" },
             { "an empty object with white space", " {\n  } \n", "document.json holds no blocks" },
         }) {
        SCOPED_TRACE(c.name);
        // Without a folder beforehand, the refusal must leave none. With one, its tree must stay
        // unchanged except for the lock.
        for (bool const had_folder : { false, true }) {
            SCOPED_TRACE(had_folder ? "a working folder from an earlier open" : "no working folder yet");
            TestApp app;
            std::string const path = (app.root() / "book.vellor").string();
            std::vector<ZipEntry> entries { { "manifest.json", manifest_text }, { "assets/" + image, "i" } };
            if (c.body)
                entries.push_back({ "document.json", *c.body });
            std::string const bytes = build_zip(entries);
            write_file(path, bytes);
            fs::path const folder = app.documents() / cache::key_for_path(path);
            std::vector<std::string> before;
            if (had_folder) {
                make_working_folder(app, path, "{\"n1\":\"kept\"}", R"({"format":"vellor","version":1,"app":"x"})");
                ASSERT_TRUE(cache::mark_clean(folder, "{\"n1\":\"kept\"}").has_value());
                before = everything_below(folder);
            }

            auto const opened = open_working_copy(app, path);
            ASSERT_FALSE(opened.has_value());
            EXPECT_EQ(opened.error(), damaged + c.reason);
            EXPECT_EQ(read_file(path), bytes);
            if (had_folder) {
                // Only the lock every open takes is new; the image it unpacked was taken back.
                auto after = everything_below(folder);
                std::erase(after, "lock");
                EXPECT_EQ(after, before);
                EXPECT_EQ(read_file(folder / "document.json"), "{\"n1\":\"kept\"}");
            } else {
                EXPECT_FALSE(fs::exists(folder));
            }
        }
    }
}

// Packing and then opening must give back the body, the share record with its page style, the view
// and the image bytes. Packing again must reproduce the same bytes.
TEST(PackThenOpen, RoundTripsTheDocumentItsImagesAndItsRecord) {
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    fs::path const folder = make_working_folder(app, path, std::nullopt,
        R"({"format":"vellor","version":1,"app":"x","share":{"docId":"d","path":"p","pageStyle":"article"},"view":"page"})");
    std::string const image = store_asset(folder, std::string(300000, 'i'), "webp").value();
    // The non-ASCII text checks that the body passes through byte for byte.
    std::string const text = "{\"type\":\"doc\",\"src\":\"assets/" + image + "\",\"text\":\"Ünïcødé\"}";
    write_file(folder / "document.json", text);
    ASSERT_TRUE(pack_working_copy(app, folder, path).has_value());
    std::string const packed = read_file(path);

    // Removing every working folder forces the open to unpack everything from the file.
    fs::remove_all(app.documents());
    auto const opened = open_working_copy(app, path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(as_container(opened).document, text);
    EXPECT_EQ(as_container(opened).share, (Share { "d", "p", "article" }));
    EXPECT_EQ(as_container(opened).view, "page");
    EXPECT_EQ(read_file(folder / "assets" / image), std::string(300000, 'i'));
    EXPECT_TRUE(cache::is_clean(folder, text));
    // Packing what was opened gives the same container again.
    ASSERT_TRUE(pack_working_copy(app, folder, path).has_value());
    EXPECT_EQ(read_file(path), packed);
}

namespace {

// A raw deflate stream of `mib` MiB of zeros near the best ratio deflate reaches (about 1 to 1030): the
// stream of one MiB, flushed so that it starts afresh, repeated, and an empty last block.
std::string deflate_bomb(std::size_t mib) {
    z_stream stream {};
    // Window bits of -15 ask zlib for a raw deflate stream without header or trailer, as Zip
    // entries hold. Z_RLE looks only for runs, which suits all-zero input.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_RLE);
    std::string const zeros(1 << 20, '\0');
    std::string buffer(1 << 16, '\0');
    // Feeds the input with the given flush and drains the output in 64 KiB chunks. A full buffer
    // means more output may be pending, so the loop repeats until deflate leaves space.
    auto const run = [&](char const* input, std::size_t size, int flush) {
        std::string out;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        return out;
    };
    // Z_FULL_FLUSH ends the chunk byte-aligned, with no reference to earlier data. The same bytes
    // can therefore be appended again, and each copy inflates to another MiB.
    std::string const one = run(zeros.data(), zeros.size(), Z_FULL_FLUSH);
    std::string out;
    for (std::size_t round = 0; round < mib; ++round)
        out += one;
    // Z_FINISH with no input adds the final block that ends the stream. With mib at 3000, the
    // stream inflates to 3000 MiB.
    out += run(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

}

// Each case places a good image before the bomb, and every refusal must take that image back.
TEST(Open, RefusesADeflateBombAndTakesBackWhatItWrote) {
    std::string const bomb = deflate_bomb(3000);
    // 3000 MiB from under 3 MiB is more than 1000 to 1, so the honestly declared case can only
    // fail on the ratio. Declaring less is refused as inflating beyond the declared size.
    ASSERT_LT(bomb.size(), 3u << 20);
    std::string const bomb_name = "assets/" + image_name("bomb", "png"), good = image_name("good", "png");
    std::string const ratio = damaged + "invalid Zip archive: an entry inflates to more than 1000 times its compressed size";
    struct Case {
        std::string name;
        std::uint32_t declared;
        std::string message;
        bool folder_there_before = false;
    };
    for (auto const& c : std::vector<Case> {
             { "declaring its 3000 MiB", 3000u << 20, ratio },
             { "declaring its 3000 MiB, into a working folder that was there", 3000u << 20, ratio, true },
             { "declaring 1 byte", 1, damaged + "invalid Zip archive: an entry inflates beyond the size its directory declares" },
             { "declaring 100 MiB", 100u << 20, damaged + "invalid Zip archive: an entry inflates beyond the size its directory declares" },
         }) {
        SCOPED_TRACE(c.name);
        TestApp app;
        std::string const path = (app.root() / "book.vellor").string();
        write_file(path, build_zip({ { "document.json", "{}" }, { "assets/" + good, "good" }, { bomb_name, "x", bomb, 0, std::nullopt, c.declared } }));
        fs::path const folder = app.documents() / cache::key_for_path(path);
        if (c.folder_there_before)
            make_working_folder(app, path, "{\"unsaved\":1}");
        auto const opened = open_working_copy(app, path);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), c.message);
        // A folder from before keeps its unsaved copy, and its assets lose the good image unpacked
        // during the failed open.
        if (c.folder_there_before) {
            EXPECT_EQ(names_in(folder / "assets"), std::vector<std::string> {});
            EXPECT_EQ(read_file(folder / "document.json"), "{\"unsaved\":1}");
        } else {
            // Without such a folder, the refusal leaves not even the documents folder.
            EXPECT_FALSE(fs::exists(app.documents()));
        }
    }
}

TEST(Open, UnpacksTheLargeStoredImagesItWritesItself) {
    // Stored entries never inflate: 80 MiB of an image that compresses well are no bomb.
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    fs::path const folder = make_working_folder(app, path, std::nullopt);
    // 80 << 20 is 80 MiB of one repeated byte, which deflate would shrink far past 1000 to 1.
    // Packing stores it uncompressed, so no ratio applies.
    std::string const image = store_asset(folder, std::string(80 << 20, 'z'), "bmp").value();
    write_file(folder / "document.json", "{\"src\":\"assets/" + image + "\"}");
    ASSERT_TRUE(pack_working_copy(app, folder, path).has_value());
    fs::remove_all(app.documents());
    auto const opened = open_working_copy(app, path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(fs::file_size(folder / "assets" / image), 80u << 20);
}

TEST(Open, RefusesAnImageLargerThanTheFreeSpaceAndTakesBackWhatItWrote) {
    // The data folder on a small file system of its own, in a mount namespace of a child process.
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    // 16 MiB cannot fit on the 8 MiB file system, while deflate_raw keeps the archive itself
    // small.
    std::string const image(16 << 20, 'q');
    std::string const good = image_name("good", "png");
    write_file(path, build_zip({ { "assets/" + good, "good" }, { "assets/" + image_name(image, "png"), image, deflate_raw(image) } }));
    fs::create_directories(app.data_dir());
    // The mounts change only in the child, so the parent and the later tests never see them. The
    // child reports by exit code and leaves with _exit, which skips the test teardown of the
    // copied process.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making every mount private first keeps the tmpfs mount from propagating back. Exit code
        // 77 signals that the setup failed, and the parent then skips the test.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", app.data_dir().c_str(), "tmpfs", 0, "size=8m") != 0)
            ::_exit(77);
        // The open must fail for lack of space and take back the good image it had unpacked,
        // leaving no documents folder.
        auto const opened = open_working_copy(app, path);
        bool const refused = !opened && opened.error() == "Failed to unpack an image: No space left on device";
        ::_exit(refused && !fs::exists(app.documents()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
