/*
 * Tests clear_document_share_blocking, which removes a document's share record. For a text file it
 * drops the share marker only when that marker is the exact first line. For a .vellor ZIP it
 * rewrites manifest.json without its share record, puts it first, and copies every other entry
 * exactly as stored, metadata included. Files with nothing to clear, or that fail, keep their
 * bytes and modification time, and no case leaves anything in staging.
 */
#include "src/document/container.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

using namespace vellora::document;
using namespace vellora::document::testing;

namespace {

std::string const marker = "<!-- vellor:share abc %2Fp -->";

}

// A marker line's CR LF goes with it, and a marker without a line feed leaves an empty file. Only
// the first of two markers is dropped. Any byte before the marker, or different spacing, leaves
// the file alone. The opener, including the space after "share", is 18 bytes, so 17 bytes cannot
// hold it.
TEST(ClearShare, DropsTheMarkerLineOfATextOnlyWhenItOpensTheFile) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> cleared;  // none: the file is left alone
    };
    for (auto const& c : std::vector<Case> {
             { "a marker line ending in CR LF", marker + "\r\n# Title\r\nline\n", "# Title\r\nline\n" },
             { "a marker line without line feed", marker, "" },
             { "two marker lines", marker + "\n" + marker + "\nbody", marker + "\nbody" },
             { "a byte-order mark first", "\xEF\xBB\xBF" + marker + "\nbody", std::nullopt },
             { "a space first", " " + marker + "\nbody", std::nullopt },
             { "a blank line first", "\n" + marker + "\nbody", std::nullopt },
             { "two spaces after the opener", "<!--  vellor:share abc -->\nbody", std::nullopt },
             { "the marker on the second line", "# Title\n" + marker + "\n", std::nullopt },
             { "fewer than 18 bytes", "<!-- vellor:share", std::nullopt },
             { "an empty file", "", std::nullopt },
         }) {
        SCOPED_TRACE(c.name);
        TestApp app;
        fs::path const path = app.root() / "notes.md";
        write_file(path, c.text);
        // Backdating by an hour lets the test prove an untouched file was not rewritten, since a
        // rewrite would set the time to now.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        auto const before = fs::last_write_time(path);
        ASSERT_TRUE(clear_document_share_blocking(app, path.string()).has_value());
        EXPECT_EQ(read_file(path), c.cleared.value_or(c.text));
        if (!c.cleared) {
            EXPECT_EQ(fs::last_write_time(path), before);
        }
        EXPECT_TRUE(names_in(app.staging()).empty());
    }
}

// The input has manifest.json second. The output must have it first, keeping only format, version,
// app and view in that order. Every later record must equal its counterpart in the old archive in
// method, checksum, sizes, stored bytes, DOS time and date, and attributes.
TEST(ClearShare, RewritesTheManifestFirstAndCopiesEveryOtherEntryAsStored) {
    TestApp app;
    fs::path const path = app.root() / "copy.vellor";
    // 4000 repeated characters are stored deflated, so identical stored bytes show the entry was
    // copied, not recompressed.
    std::string const body = "{\"type\":\"doc\",\"text\":\"" + std::string(4000, 'w') + "\"}";
    std::string const image = "assets/" + sha256_hex("i") + ".png";
    write_file(path, build_zip({
                         { "document.json", body, deflate_raw(body) },
                         { "manifest.json", R"({"app":"0.9","format":"vellor","version":0,"share":{"docId":"d","path":"p"},"view":"page","x":1})" },
                         { "assets/", "" },
                         { image, "i" },
                         { "stray.txt", "stray" },
                     }));
    auto const old_records = read_zip_records(read_file(path));
    ASSERT_TRUE(clear_document_share_blocking(app, path.string()).has_value());
    auto const records = read_zip_records(read_file(path));
    ASSERT_EQ(zip_names(read_file(path)), (std::vector<std::string> { "manifest.json", "document.json", "assets/", image, "stray.txt" }));
    EXPECT_EQ(records[0].stored, R"({"format":"vellor","version":0,"app":"0.9","view":"page"})");
    for (std::size_t i = 1; i < records.size(); ++i) {
        // Output index 1 is document.json, which was old index 0. Every later entry keeps its old
        // index.
        auto const& old = old_records[i == 1 ? 0 : i];
        SCOPED_TRACE(records[i].name);
        EXPECT_EQ(records[i].name, old.name);
        EXPECT_EQ(records[i].method, old.method);
        EXPECT_EQ(records[i].crc, old.crc);
        EXPECT_EQ(records[i].size, old.size);
        EXPECT_EQ(records[i].stored, old.stored);
        EXPECT_EQ(records[i].dos_time, old.dos_time);
        EXPECT_EQ(records[i].dos_date, old.dos_date);
        EXPECT_EQ(records[i].attributes, old.attributes);
    }
    EXPECT_TRUE(names_in(app.staging()).empty());
    // The rewritten file must also be accepted by the unzip checker from the test support code.
    EXPECT_TRUE(unzip_accepts(path.string()));
}

// An archive with no share record, or with no manifest at all, succeeds without change. A newer
// manifest version, a broken or encrypted archive, or bytes not recognised as a document fail with
// the listed messages. Either way the file keeps its bytes and time.
TEST(ClearShare, LeavesFilesWithoutShareAndFailsOnDamagedOrNewerOnes) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::string> message;  // none: success without change
    };
    for (auto const& c : std::vector<Case> {
             { "no share record", build_zip({ { "manifest.json", R"({"format":"vellor","version":1,"app":"x"})" }, { "document.json", "{}" } }), std::nullopt },
             { "no manifest", build_zip({ { "document.json", "{}" } }), std::nullopt },
             { "a newer manifest", build_zip({ { "manifest.json", R"({"format":"vellor","version":2,"app":"x","share":{"docId":"d","path":"p"}})" } }),
                 "This document was saved by a newer version of Vellora." },
             { "not a ZIP", "PK, then nothing", "The document is damaged: invalid Zip archive: Not a zip archive" },
             { "an encrypted entry", build_zip({ { "manifest.json", R"({"format":"vellor","version":1,"app":"x","share":{"docId":"d","path":"p"}})" },
                                         { "secret", "x", std::nullopt, 1 } }),
                 "The document is damaged: unsupported Zip archive: No password provided" },
             { "not a document", "\xFF\xD8\xFF", "The file is not a document." },
         }) {
        SCOPED_TRACE(c.name);
        TestApp app;
        fs::path const path = app.root() / "copy.vellor";
        write_file(path, c.bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        auto const before = fs::last_write_time(path);
        auto const cleared = clear_document_share_blocking(app, path.string());
        if (c.message) {
            ASSERT_FALSE(cleared.has_value());
            EXPECT_EQ(cleared.error(), *c.message);
        } else {
            EXPECT_TRUE(cleared.has_value());
        }
        EXPECT_EQ(read_file(path), c.bytes);
        EXPECT_EQ(fs::last_write_time(path), before);
        EXPECT_TRUE(names_in(app.staging()).empty());
    }
    TestApp app;
    // A missing path reports the operating system's reason after the fixed prefix.
    EXPECT_EQ(clear_document_share_blocking(app, (app.root() / "missing.vellor").string()).error(), "Failed to read the document: No such file or directory");
}

// The fifth build_zip field gives document.json and notes.txt deliberately wrong checksums. They
// are copied with those checksums and their stored bytes unchanged, while only the rewritten
// manifest gets a checksum computed from its new bytes.
TEST(ClearShare, CopiesEntriesWithAWrongChecksumExactlyAsTheyAreStored) {
    TestApp app;
    fs::path const path = app.root() / "copy.vellor";
    std::string const body = "{\"type\":\"doc\"}", notes(4000, 'n');
    std::string const image = "assets/" + sha256_hex("i") + ".png";
    write_file(path, build_zip({
                         { "manifest.json", R"({"format":"vellor","version":1,"app":"x","share":{"docId":"d","path":"p"}})" },
                         { "document.json", body, std::nullopt, 0, 0xDEADBEEF },
                         { "notes.txt", notes, deflate_raw(notes), 0, 0x12345678 },
                         { image, "i" },
                     }));
    auto const old_records = read_zip_records(read_file(path));
    auto const cleared = clear_document_share_blocking(app, path.string());
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    auto const records = read_zip_records(read_file(path));
    ASSERT_EQ(records.size(), old_records.size());
    EXPECT_EQ(records[0].stored, R"({"format":"vellor","version":1,"app":"x"})");
    EXPECT_EQ(records[0].crc, crc32(records[0].stored));
    for (std::size_t i = 1; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].name);
        EXPECT_EQ(records[i].name, old_records[i].name);
        EXPECT_EQ(records[i].method, old_records[i].method);
        EXPECT_EQ(records[i].crc, old_records[i].crc);
        EXPECT_EQ(records[i].size, old_records[i].size);
        EXPECT_EQ(records[i].compressed_size, old_records[i].compressed_size);
        EXPECT_EQ(records[i].stored, old_records[i].stored);
        EXPECT_EQ(records[i].dos_date, old_records[i].dos_date);
    }
    // The damage travels on, for the reader to find, as it did before.
    EXPECT_EQ(container::read_container_document(path).error(), "The document is damaged: Invalid checksum");
    EXPECT_TRUE(names_in(app.staging()).empty());
}
