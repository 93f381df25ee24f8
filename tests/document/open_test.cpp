#include "src/document/container.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vellora::document;
using namespace vellora::document::container;
using namespace vellora::document::testing;
namespace cache = vellora::document::cache;

namespace {

std::string const manifest_text = R"({"format":"vellor","version":1,"app":"0.9","share":{"docId":"d","path":"p"},"view":"page"})";
std::string const damaged = "The document is damaged: ";

OpenDocumentResult::Container const& as_container(vellora::Result<OpenDocumentResult> const& result) {
    return std::get<OpenDocumentResult::Container>(result.value().content);
}

std::string image_name(std::string_view bytes, std::string_view extension) {
    return sha256_hex(bytes) + "." + std::string(extension);
}

std::vector<std::string> everything_below(fs::path const& root) {
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
        paths.push_back(fs::relative(it->path(), root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}

TEST(Open, OffersUnsavedChangesBackExactlyWhenTheyDifferFromTheFile) {
    std::string const file_text = "{\"file\":1}", other = "{\"unsaved\":2}";
    struct Case {
        std::string name;
        bool file_has_document;
        std::optional<std::string> working;  // none: no working copy
        std::optional<std::string> marker_of;  // the text the marker names; none: no marker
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
        write_file(path, c.file_has_document ? build_zip({ { "manifest.json", manifest_text }, { "document.json", file_text } }) : "");
        fs::path const folder = make_working_folder(app, path, c.working, R"({"format":"vellor","version":1,"app":"x","view":"own"})");
        if (c.marker_of) {
            ASSERT_TRUE(cache::mark_clean(folder, *c.marker_of).has_value());
        }
        std::string const marker_before = fs::exists(folder / "clean") ? read_file(folder / "clean") : "";

        auto const opened = open_working_copy(app, path);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        auto const& result = as_container(opened);
        EXPECT_EQ(result.key, cache::key_for_path(path));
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
            if (!c.recovery) {
                EXPECT_EQ(read_file(folder / "document.json"), file_text);
                EXPECT_TRUE(cache::is_clean(folder, file_text));
                EXPECT_EQ(read_file(folder / "manifest.json"), manifest_text);
            }
        } else {
            EXPECT_EQ(result.document, std::nullopt);
            EXPECT_EQ(result.share, std::nullopt);
            EXPECT_EQ(result.view, std::nullopt);
        }
    }
}

TEST(Open, GivesTextBackAndCreatesNothingForTextOrForeignFiles) {
    TestApp app;
    std::string const path = (app.root() / "notes.vellor").string();
    std::string const text = "<!-- vellor:share abc p -->\n# Title\n";
    write_file(path, text);
    auto const opened = open_working_copy(app, path);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->to_json(), "{\"kind\":\"text\",\"key\":\"" + cache::key_for_path(path) + "\",\"text\":\"<!-- vellor:share abc p -->\\n# Title\\n\"}");
    write_file(path, "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(open_working_copy(app, path).error(), "The file is not a document.");
    EXPECT_FALSE(fs::exists(app.documents()));
}

TEST(Open, UnpacksOnlyValidAssetNamesAndWritesNothingOutsideAssets) {
    TestApp app;
    std::string const path = (app.root() / "doc" / "book.vellor").string();
    std::string const good = image_name("good", "png"), kept = image_name("kept", "jpg");
    std::vector<ZipEntry> entries { { "document.json", "{}" }, { "assets/" + good, "good" }, { "assets/" + kept, "the archive's bytes" } };
    for (std::string const& hostile : std::vector<std::string> { "/abs/" + good, "../" + good, "assets/../" + good, "assets/../../escape.png", "assets\\" + good,
             "assets/sub/" + good, "Assets/" + image_name("x", "png"), "assets/", "assets/" + image_name("y", "PNG"),
             "assets/" + image_name("z", "abcdefghi"), "assets/A" + good.substr(1), "assets/" + good + "/x", "x/assets/" + good })
        entries.push_back({ hostile, "hostile" });
    write_file(path, build_zip(entries));
    fs::path const folder = make_working_folder(app, path, std::nullopt);
    write_file(folder / "assets" / kept, "already here");
    auto const before = fs::last_write_time(folder / "assets" / kept);

    ASSERT_TRUE(open_working_copy(app, path).has_value());
    EXPECT_EQ(everything_below(app.root()), (std::vector<std::string> { "data", "data/documents", "data/documents/" + cache::key_for_path(path),
        "data/documents/" + cache::key_for_path(path) + "/assets", "data/documents/" + cache::key_for_path(path) + "/assets/" + good,
        "data/documents/" + cache::key_for_path(path) + "/assets/" + kept, "data/documents/" + cache::key_for_path(path) + "/clean",
        "data/documents/" + cache::key_for_path(path) + "/document.json", "data/documents/" + cache::key_for_path(path) + "/path", "doc", "doc/book.vellor" }));
    EXPECT_EQ(read_file(folder / "assets" / good), "good");
    // An image in place is not rewritten, even when the archive's bytes differ.
    EXPECT_EQ(read_file(folder / "assets" / kept), "already here");
    EXPECT_EQ(fs::last_write_time(folder / "assets" / kept), before);
}

TEST(Open, RefusesDamagedForeignAndNewerContainers) {
    std::string const good = image_name("good", "png");
    std::string const bomb_image(2 << 20, 'b');
    struct Case {
        std::string name;
        std::vector<ZipEntry> entries;
        std::string message;
        bool image_unpacked = false;  // the image entry before the fault is in place afterwards
        UnpackLimits limits = {};
    };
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
                 damaged + "invalid Zip archive: the entries unpack to more than the size of any document", false, { 65535, 2 << 20 } },
             { "more entries than the limit", { { "a", "" }, { "b", "" }, { "c", "" } }, damaged + "invalid Zip archive: more entries than any document holds", false, { 2, 1 << 20 } },
             { "a truncated archive", {}, damaged + "invalid Zip archive: Not a zip archive" },
         }) {
        SCOPED_TRACE(c.name);
        TestApp app;
        std::string const path = (app.root() / "book.vellor").string();
        std::string bytes = build_zip(c.entries);
        if (c.entries.empty())
            bytes = build_zip({ { "document.json", std::string(1000, 'x') } }).substr(0, 600);
        write_file(path, bytes);
        auto const opened = open_working_copy(app, path, c.limits);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), c.message);
        fs::path const folder = app.documents() / cache::key_for_path(path);
        EXPECT_FALSE(fs::exists(folder / "path"));
        EXPECT_EQ(fs::exists(folder / "assets" / good), c.image_unpacked);
        // No temporary file is left beside the images.
        for (auto const& name : names_in(folder / "assets"))
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

TEST(Open, RefusesAPackedContainerWithAnEntryPatchedToEncryptedOrWithAFlippedByte) {
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    fs::path const folder = make_working_folder(app, path, "{\"text\":\"body\"}");
    ASSERT_TRUE(pack_working_copy(app, folder, path).has_value());
    std::string const packed = read_file(path);
    auto const body = read_zip_records(packed).at(1);
    ASSERT_EQ(body.name, "document.json");

    std::string encrypted = packed;
    encrypted[body.local_offset + 6] |= 1;
    encrypted[body.central_offset + 8] |= 1;
    std::string flipped = packed;
    flipped[body.data_offset + 3] ^= 0x20;
    for (auto const& [bytes, message] : std::vector<std::pair<std::string, std::string>> {
             { encrypted, damaged + "unsupported Zip archive: No password provided" }, { flipped, damaged + "Invalid checksum" } }) {
        SCOPED_TRACE(message);
        write_file(path, bytes);
        EXPECT_EQ(open_working_copy(app, path).error(), message);
        EXPECT_EQ(read_container_document(path).error(), message);
    }
}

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
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    write_file(path, build_zip({ { "assets/" + image_name("i", "png"), "i" } }));
    fs::path const folder = make_working_folder(app, path, "{\"kept\":1}", R"({"format":"vellor","version":1,"app":"x"})");
    ASSERT_TRUE(cache::mark_clean(folder, "{\"kept\":1}").has_value());
    auto const opened = open_working_copy(app, path);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(as_container(opened).document, std::nullopt);
    EXPECT_EQ(as_container(opened).recovery, std::nullopt);
    EXPECT_EQ(read_file(folder / "document.json"), "{\"kept\":1}");
    EXPECT_EQ(read_file(folder / "manifest.json"), R"({"format":"vellor","version":1,"app":"x"})");
}

TEST(PackThenOpen, RoundTripsTheDocumentItsImagesAndItsRecord) {
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    fs::path const folder = make_working_folder(app, path, std::nullopt,
        R"({"format":"vellor","version":1,"app":"x","share":{"docId":"d","path":"p","pageStyle":"article"},"view":"page"})");
    std::string const image = store_asset(folder, std::string(300000, 'i'), "webp").value();
    std::string const text = "{\"type\":\"doc\",\"src\":\"assets/" + image + "\",\"text\":\"Ünïcødé\"}";
    write_file(folder / "document.json", text);
    ASSERT_TRUE(pack_working_copy(app, folder, path).has_value());
    std::string const packed = read_file(path);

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
