/*
 * Tests the reading of a Word archive into its document, relationships, numbering and styles
 * parts, with its images copied into an asset folder. make_docx builds each archive with libzip,
 * and WordReading::read writes it to a fixed source path under the fixture's root. It then calls
 * read_word_document_blocking with a target path, and the cache key of that target names the
 * folder the images land in. The cases cover member order in the JSON answer, byte order mark
 * removal, images shared by content hash, one message per fault, the entry size limit on both
 * sides of its bound, non-UTF-8 entry names, the media extension rule, and files from other
 * writers.
 */
#include "src/document/cache.h"
#include "src/document/word.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <cstdlib>

using namespace vellora::document;
using vellora::Result;
using namespace vellora::document::testing;
namespace cache = vellora::document::cache;

namespace {

// One archive entry for make_docx; its name goes into the archive byte for byte, because it is
// added with ZIP_FL_ENC_RAW.
struct Part {
    std::string name;
    std::string data;
    bool stored = false;  // kept uncompressed, so that a test can patch its bytes
};

// A Word-like archive written by libzip, deflating every entry as Word does.
std::string make_docx(std::vector<Part> const& parts) {
    // libzip writes to a file rather than to memory, so the archive is built in a temporary
    // folder; the folder goes when this function returns, after read_file has taken the bytes.
    TempDir folder;
    auto const path = (folder / "a.docx").string();
    int error = 0;
    // ZIP_TRUNCATE empties any file already at the path, so the archive holds only the given
    // parts.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (auto const& part : parts) {
        // The final 0 tells libzip not to free the buffer; part.data is only read at zip_close,
        // and it stays alive until then because `parts` outlives this call.
        zip_source_t* source = zip_source_buffer(archive, part.data.data(), part.data.size(), 0);
        // ZIP_FL_ENC_RAW keeps the name's bytes unchanged, which is how a test puts a name that is
        // not UTF-8 into the archive.
        auto const index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_RAW);
        EXPECT_GE(index, 0) << part.name;
        // A stored part keeps its bytes unchanged in the file, so a test can find them with a
        // string search and patch one of them after the CRC has been written.
        zip_set_file_compression(archive, index, part.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // Compression and writing happen here, not when the parts are added.
    EXPECT_EQ(zip_close(archive), 0);
    return read_file(path);
}

// The smallest document part, for cases where only the other entries matter.
constexpr std::string_view document_xml = "<w:document/>";

// Each test gets a fresh TestApp, so the asset folder starts empty.
class WordReading : public ::testing::Test {
protected:
    // Each call overwrites the same source file, so a test can read several archives in turn; the
    // target path fixes the key and so the asset folder.
    Result<WordDocument> read(std::string const& bytes) {
        write_file(source(), bytes);
        return read_word_document_blocking(app, source().string(), target());
    }
    fs::path source() const { return app.root() / "report.docx"; }
    std::string target() const { return (app.root() / "report.vellor").string(); }
    // The asset folder depends only on the target path: documents, then the target's cache key,
    // then assets.
    fs::path assets() const { return app.documents() / cache::key_for_path(target()) / "assets"; }

    TestApp app;
};

}

// Only images under word/media with an accepted extension are kept: image1.PNG and b.jpeg. The
// emf, extensionless, trailing-dot and outside-media entries are dropped. Each kept image is
// answered as its entry name mapped to the SHA-256 of its bytes plus the lower-cased extension, so
// image1.PNG becomes the hash followed by .png, while the entry name keeps its case.
TEST_F(WordReading, AnswersTheFourPartsAndTheImagesInOrder) {
    std::string const png = "\x89PNG fake";
    auto const result = read(make_docx({ { "word/document.xml", "\xEF\xBB\xBF<w:document>\"x\"</w:document>" },
        { "word/styles.xml", "\xEF\xBB\xBF\xEF\xBB\xBF<w:styles/>" }, { "word/_rels/document.xml.rels", "<Relationships/>" },
        { "word/media/image1.PNG", png }, { "word/media/pic.emf", "emf" }, { "word/media/noext", "x" }, { "word/media/dot.", "x" },
        { "media/image2.png", "outside" }, { "word/media/b.jpeg", "jpeg bytes" } }));
    ASSERT_TRUE(result.has_value()) << result.error();
    auto const key = cache::key_for_path(target());
    auto const png_name = sha256_hex(png) + ".png";
    auto const jpeg_name = sha256_hex("jpeg bytes") + ".jpeg";
    // Members in order; one and two BOMs removed; numbering missing is null.
    EXPECT_EQ(result->to_json(),
        "{\"key\":\"" + key + "\",\"document\":\"<w:document>\\\"x\\\"</w:document>\",\"relationships\":\"<Relationships/>\",\"numbering\":null,"
        "\"styles\":\"<w:styles/>\",\"media\":{\"word/media/image1.PNG\":\"" + png_name + "\",\"word/media/b.jpeg\":\"" + jpeg_name + "\"}}");
    // names_in promises no order, so both lists are sorted before they are compared.
    auto stored = names_in(assets());
    std::ranges::sort(stored);
    auto expected = std::vector<std::string> { png_name, jpeg_name };
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(read_file(assets() / png_name), png);
}

// a.png and b.png hold the same bytes and share one asset file named by their hash, so three media
// entries leave two files on disk.
TEST_F(WordReading, ReadingTwiceStoresEachImageOnce) {
    auto const docx = make_docx({ { "word/document.xml", std::string(document_xml) }, { "word/media/a.png", "same" },
        { "word/media/b.png", "same" }, { "word/media/c.gif", "other" } });
    auto const first = read(docx);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto const names = names_in(assets());
    EXPECT_EQ(names.size(), 2u);
    // The write time is taken so that the second read can be shown to leave an existing asset
    // untouched instead of rewriting it.
    auto const written = fs::last_write_time(assets() / (sha256_hex("same") + ".png"));
    auto const second = read(docx);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->media, first->media);
    EXPECT_EQ(first->media.size(), 3u);
    EXPECT_EQ(names_in(assets()), names);
    EXPECT_EQ(fs::last_write_time(assets() / (sha256_hex("same") + ".png")), written);
}

TEST_F(WordReading, FailsWithOneMessageForEachFault) {
    // The image is stored uncompressed, so its 4096 bytes appear verbatim in the archive; changing
    // one of them after the CRC was written makes only the image fail its checksum.
    auto const with_patched_image = [] {
        std::string const image(4096, 'q');
        auto docx = make_docx({ { "word/document.xml", std::string(document_xml) }, { "word/media/a.png", image, true } });
        docx[docx.find(image) + 100] = 'z';
        return docx;
    }();
    struct Case {
        std::string name;
        // A missing value means no file is written at all, which gives the missing-file case.
        std::optional<std::string> bytes;  // none: no file at all
        std::string message;
        bool prefix = false;
    };
    // Exact messages are compared unless `prefix` is set; the corrupt image message ends with a
    // detail from the archive reader, so only its start is checked.
    for (auto const& [name, bytes, message, prefix] : std::vector<Case> {
             { "missing file", std::nullopt, "Failed to read the Word file: No such file or directory" },
             { "empty file", "", "This is not a Word document." },
             { "not a ZIP", "plain text, not an archive", "This is not a Word document." },
             { "an EPUB", make_docx({ { "mimetype", "application/epub+zip" }, { "OEBPS/content.opf", "<package/>" } }), "This is not a Word document." },
             { "UTF-16 document", make_docx({ { "word/document.xml", std::string("\xFF\xFE<\0w\0>\0", 8) } }), "The Word file is damaged." },
             { "UTF-16 styles", make_docx({ { "word/document.xml", std::string(document_xml) }, { "word/styles.xml", std::string("\xFE\xFF\0<", 4) } }),
                 "The Word file is damaged." },
             { "document over the limit", make_docx({ { "word/document.xml", std::string(max_word_entry_size + 1, ' ') } }),
                 "The Word file is too large to convert." },
             { "numbering over the limit",
                 make_docx({ { "word/document.xml", std::string(document_xml) }, { "word/numbering.xml", std::string(max_word_entry_size + 1, ' ') } }),
                 "The Word file is too large to convert." },
             { "corrupt image", with_patched_image, "The Word file is damaged: ", true },
         }) {
        SCOPED_TRACE(name);
        // Removes the previous case's file, so the missing-file case really finds nothing; every
        // other case writes it again through read().
        fs::remove(source());
        // With no bytes, the reader is called directly, so that read() does not write a file
        // first.
        auto const result = bytes ? read(*bytes) : read_word_document_blocking(app, source().string(), target());
        ASSERT_FALSE(result.has_value());
        if (prefix)
            EXPECT_TRUE(result.error().starts_with(message)) << result.error();
        else
            EXPECT_EQ(result.error(), message);
    }
}

// The limit is inclusive: a document part of exactly max_word_entry_size bytes is read whole.
TEST_F(WordReading, ADocumentOfExactlyTheLimitIsRead) {
    auto const result = read(make_docx({ { "word/document.xml", std::string(max_word_entry_size, ' ') } }));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->document.size(), max_word_entry_size);
}

// An image over the limit is left out instead of failing the read, and the remaining media keep
// their entry order: exact.png, then small.png.
TEST_F(WordReading, AnImageOverTheLimitIsLeftOutAndTheRestConverts) {
    std::string const limit(max_word_entry_size, 'i');
    auto const result = read(make_docx({ { "word/document.xml", std::string(document_xml) }, { "word/media/exact.png", limit },
        { "word/media/over.png", limit + "i" }, { "word/media/small.png", "s" } }));
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->media.size(), 2u);
    EXPECT_EQ(result->media[0].first, "word/media/exact.png");
    EXPECT_EQ(result->media[1].first, "word/media/small.png");
    // The image at exactly the limit is stored in full.
    EXPECT_EQ(fs::file_size(assets() / result->media[0].second), max_word_entry_size);
    EXPECT_EQ(names_in(assets()).size(), 2u);
}

// The entry name holds the bytes \x82 and \xE9, which are not valid UTF-8 here; each comes back in
// the JSON as the replacement character's UTF-8 bytes, so the answer still parses.
TEST_F(WordReading, EntryNamesThatAreNotUtf8AreWrittenAsValidJson) {
    auto const result = read(make_docx({ { "word/document.xml", std::string(document_xml) }, { "word/media/\x82t\xE9.png", "cp437" } }));
    ASSERT_TRUE(result.has_value()) << result.error();
    auto const json = result->to_json();
    auto const parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["media"].begin().key(), "word/media/\xEF\xBF\xBDt\xEF\xBF\xBD.png");
    EXPECT_EQ(parsed["key"], cache::key_for_path(target()));
}

// An extension is answered only for names under the case-sensitive prefix word/media/, subfolders
// included. It is taken after the last dot, lower-cased, and must be one the reader accepts, so
// tiff and wmf give none. An empty stem such as .bmp is allowed, but an empty extension is not.
TEST(WordImageExtension, TakesTheLastDotOfMediaEntriesInLowerCase) {
    for (auto const& [name, extension] : std::vector<std::pair<std::string, std::optional<std::string>>> {
             { "word/media/a.PNG", "png" }, { "word/media/a.tar.WebP", "webp" }, { "word/media/x.SVG", "svg" }, { "word/media/.bmp", "bmp" },
             { "word/media/a.tiff", std::nullopt }, { "word/media/a.wmf", std::nullopt }, { "word/media/a", std::nullopt },
             { "word/media/a.", std::nullopt }, { "word/image.png", std::nullopt }, { "Word/media/a.png", std::nullopt },
             { "word/media/sub/a.jpg", "jpg" } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(word_image_extension(name), extension);
    }
}

// Word files that pandoc, python-docx and LibreOffice wrote (made by the front-end fixtures' generator).
TEST_F(WordReading, ReadsTheWordFilesOfOtherWriters) {
    // The files are looked up under VELLORA_SOURCE_DIR; the test fails instead of skipping when
    // that variable is unset.
    char const* source_dir = std::getenv("VELLORA_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr);
    for (auto const* name : { "pandoc.docx", "python-docx.docx", "libreoffice.docx" }) {
        SCOPED_TRACE(name);
        auto const bytes = read_file(fs::path(source_dir) / "frontend/document/fixtures/word" / name);
        auto const result = read(bytes);
        ASSERT_TRUE(result.has_value()) << result.error();
        // Each writer's file must give a body, styles, relationships and exactly one image whose
        // asset file exists.
        EXPECT_NE(result->document.find("<w:body>"), std::string::npos);
        EXPECT_TRUE(result->styles.has_value());
        EXPECT_TRUE(result->relationships.has_value());
        ASSERT_EQ(result->media.size(), 1u);
        EXPECT_TRUE(fs::exists(assets() / result->media.front().second));
    }
}
