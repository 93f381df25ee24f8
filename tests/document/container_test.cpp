/*
 * Checks the document readers against bytes written into a temporary folder. Each test runs a
 * table of cases through one path, document.vellor, which is overwritten for every case. A
 * replaced global operator new records the largest single request while the watching flag is set,
 * so one test can bound what a reader reserves. That counter must be reset before watching is
 * raised, and watching lowered before any assertion allocates. The helpers kind_of and looks turn
 * each result, errors included, into one string, so every expected outcome reads as plain text.
 */
#include "src/document/container.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// g++ takes the free() in the replaced operator delete, once inlined, for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The largest single allocation while `watching` is set: what a reader lets a file make it reserve.
static std::atomic<bool> watching { false };
// Written only by the replaced operator new below, and only while watching is true; the test sets
// it back to zero before each watched span.
static std::atomic<std::size_t> largest_allocation { 0 };

// Every plain new in the test binary comes here, the readers' allocations included, so the
// recorded maximum covers what they ask for.
void* operator new(std::size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen, so the loop stops once size is no longer
        // larger. With seen at 10 and size 20, it stores 20. If another thread stored 30
        // meanwhile, the exchange fails, seen becomes 30 and the loop ends.
        while (size > seen && !largest_allocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) { }
    }
    // malloc may return null for a zero size, and that would wrongly look like a failed
    // allocation, so a zero request asks for one byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    // A replaced operator new must throw rather than return null when memory runs out.
    throw std::bad_alloc();
}

// Both plain and sized delete are replaced so that memory from the malloc above is always released
// with free.
void operator delete(void* memory) noexcept {
    std::free(memory);
}

// The size is ignored; free needs only the pointer.
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

using namespace vellora::document;
using namespace vellora::document::container;
using namespace vellora::document::testing;

namespace {

// A manifest the readers accept, whose source name Essay.docx appears in the expected lines of the
// looks tables.
std::string const manifest_text = R"({"format":"vellor","version":1,"app":"1.0.3","source":{"name":"Essay.docx","modified":42}})";
// Prefix of every message about a container that cannot be read as a ZIP or whose entries fail.
std::string const damaged = "The document is damaged: ";

// Any content that is neither Empty nor Container is taken as Text; std::get would throw if the
// variant held something else.
std::string kind_of(vellora::Result<DocumentFile> const& file) {
    if (!file)
        return file.error();
    if (std::holds_alternative<DocumentFile::Empty>(file->content))
        return "empty";
    if (std::holds_alternative<DocumentFile::Container>(file->content))
        return "container";
    return "text:" + std::get<DocumentFile::Text>(file->content).text;
}

// What the two looks answer, as one line: the body (or none) and the source name (or none), or the message.
std::string looks(fs::path const& path) {
    // Both readers run on every call, so each row checks the body and the source of the same bytes
    // at once.
    auto const document = read_container_document(path);
    auto const source = read_document_source(path);
    // Each look is a result holding an optional string: the error message, "no document" for an
    // empty optional, or the body itself.
    std::string line = document ? (*document ? "document " + **document : "no document") : document.error();
    line += " | ";
    line += source ? (*source ? "source " + (*source)->name : "no source") : source.error();
    return line;
}

}

// The two-byte prefix decides: "PK" alone, or followed by garbage, counts as a container, while
// "P" alone is text. Bytes that are not valid text are refused with one message.
TEST(ReadDocumentFile, TellsEmptyContainerAndTextApartAndRefusesEverythingElse) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    for (auto const& [bytes, kind] : std::vector<std::pair<std::string, std::string>> {
             { "", "empty" },
             { "P", "text:P" },
             { "a", "text:a" },
             { "PK", "container" },
             { "PK\x03\x04 and then garbage", "container" },
             { "\xEF\xBB\xBF<!-- vellor:share a b -->\n# Title\n", "text:\xEF\xBB\xBF<!-- vellor:share a b -->\n# Title\n" },
             { "\xFF", "The file is not a document." },
             { "\x89PNG\r\n\x1A\n\x00\x00", "The file is not a document." },
             { "\xED\xA0\x80", "The file is not a document." },
             { "Pk\xC0\xAF", "The file is not a document." },
         }) {
        SCOPED_TRACE(kind);
        write_file(dir / "document.vellor", bytes);
        EXPECT_EQ(kind_of(read_document_file(dir / "document.vellor")), kind);
    }
    // Failures to read come back with the system's own error text after a fixed prefix, for a
    // directory as for a missing file.
    EXPECT_EQ(kind_of(read_document_file(dir / "folder")), "Failed to read the document: Is a directory");
    EXPECT_EQ(kind_of(read_document_file(dir / "missing.vellor")), "Failed to read the document: No such file or directory");
}

TEST(ContainerLooks, ReadTheBodyAndTheSourceWithoutTouchingAWorkingFolder) {
    TempDir dir;
    // A stored, well-formed container with a manifest and a body; its first half serves as the
    // truncated case in the hostile table.
    std::string const valid = build_zip({ { "manifest.json", manifest_text }, { "document.json", "{\"type\":\"doc\"}" } });
    // Five thousand repeated characters, so the deflated copy is much smaller than the text and
    // really exercises inflation.
    std::string const deflated_body = "{\"type\":\"doc\",\"content\":\"" + std::string(5000, 'x') + "\"}";
    struct Case {
        std::string name;
        std::string bytes;
        std::string looks;
    };
    // Entry names match case-sensitively. A manifest without source, or with no body, gives no
    // error. A newer manifest still yields the body while the source look fails. When names
    // repeat, the later entry wins.
    for (auto const& c : std::vector<Case> {
             { "an empty file", "", "no document | no source" },
             { "a Markdown file", "# Title\n", "no document | no source" },
             { "not a document", "\xFF\xFE", "The file is not a document. | The file is not a document." },
             { "a container", valid, "document {\"type\":\"doc\"} | source Essay.docx" },
             { "a deflated entry", build_zip({ { "document.json", deflated_body, deflate_raw(deflated_body) } }), "document " + deflated_body + " | no source" },
             { "no body, no manifest", build_zip({ { "assets/x", "x" } }), "no document | no source" },
             { "a body whose name differs in case", build_zip({ { "Document.json", "{}" }, { "Manifest.json", manifest_text } }), "no document | no source" },
             { "a manifest without source", build_zip({ { "manifest.json", R"({"format":"vellor","version":1,"app":"x"})" } }), "no document | no source" },
             { "a newer manifest", build_zip({ { "manifest.json", R"({"format":"vellor","version":2,"app":"x"})" }, { "document.json", "{}" } }),
                 "document {} | This document was saved by a newer version of Vellora." },
             { "a foreign manifest", build_zip({ { "manifest.json", R"({"format":"other","version":1,"app":"x"})" } }), "no document | This is not a Vellora document." },
             { "duplicate entries: the later ones count", build_zip({ { "manifest.json", R"({"format":"other"})" }, { "document.json", "first" },
                 { "manifest.json", manifest_text }, { "document.json", "second" } }), "document second | source Essay.docx" },
         }) {
        SCOPED_TRACE(c.name);
        write_file(dir / "document.vellor", c.bytes);
        EXPECT_EQ(looks(dir / "document.vellor"), c.looks);
    }
}

TEST(HostileContainers, FailWithTheDamagedOrUnreadableMessageAndNeverCrash) {
    TempDir dir;
    std::string const valid = build_zip({ { "manifest.json", manifest_text }, { "document.json", "{\"type\":\"doc\"}" } });
    // The fifth field overrides the checksum recorded for the entry, so the stored text no longer
    // matches it.
    std::string bad_crc = build_zip({ { "document.json", "{\"type\":\"doc\"}", std::nullopt, 0, 0xDEADBEEF } });
    // The manifest is valid up to a field nested a hundred thousand arrays deep, which the JSON
    // parser refuses through its recursion limit.
    std::string const deep = R"({"format":"vellor","version":1,"app":"x","deep":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // A body that inflates beyond the limit, declaring a small size.
    std::string const bomb = deflate_raw(std::string(1 << 20, ' '), (max_text_entry_size >> 20) + 1);
    struct Case {
        std::string name;
        std::string bytes;
        std::string looks;
    };
    // Only the looks that reach a failing entry report it. A broken body leaves the source at "no
    // source" because those containers hold no manifest. The oversized entry and the one inflating
    // past its declared single byte both hit the text-entry limit.
    for (auto const& c : std::vector<Case> {
             { "not a ZIP", "PK but nothing more", damaged + "invalid Zip archive: Not a zip archive | " + damaged + "invalid Zip archive: Not a zip archive" },
             { "truncated", valid.substr(0, valid.size() / 2), damaged + "invalid Zip archive: Not a zip archive | " + damaged + "invalid Zip archive: Not a zip archive" },
             { "a wrong checksum", bad_crc, damaged + "Invalid checksum | no source" },
             { "an encrypted entry", build_zip({ { "document.json", "{}", std::nullopt, 1 } }), damaged + "unsupported Zip archive: No password provided | no source" },
             { "a body that is not UTF-8", build_zip({ { "document.json", "\xC0\xAF" } }), damaged + "stream did not contain valid UTF-8 | no source" },
             { "an oversized entry", build_zip({ { "document.json", "{}", std::nullopt, 0, std::nullopt, 0xF0000000 } }),
                 damaged + "invalid Zip archive: a text entry is larger than 256 MiB | no source" },
             { "an entry that inflates beyond its declared size", build_zip({ { "document.json", "x", bomb, 0, std::nullopt, 1 } }),
                 damaged + "invalid Zip archive: a text entry is larger than 256 MiB | no source" },
             { "a manifest nested 100 000 deep", build_zip({ { "manifest.json", deep } }),
                 "no document | The document's manifest is unreadable: recursion limit exceeded at line 1 column 175" },
             { "a manifest that is an array nested 100 000 deep", build_zip({ { "manifest.json", std::string(100000, '[') } }),
                 "no document | The document's manifest is unreadable: invalid type: sequence, expected a string at line 1 column 1" },
             { "duplicate manifest entries, the later one unreadable", build_zip({ { "manifest.json", manifest_text }, { "manifest.json", "{" } }),
                 "no document | The document's manifest is unreadable: EOF while parsing an object at line 1 column 1" },
         }) {
        SCOPED_TRACE(c.name);
        write_file(dir / "document.vellor", c.bytes);
        EXPECT_EQ(looks(dir / "document.vellor"), c.looks);
    }
}

TEST(ReferencedAssets, FindsValidNamesAfterAssetsSlashInAscendingOrder) {
    // a and b are 64-character lowercase names; upper differs from a only in its first letter.
    std::string const a(64, 'a'), b(64, 'b'), upper = "A" + std::string(63, 'a');
    // Per the expected result, b.png appearing twice is listed once. The names or prefixes with
    // capitals, the extensions PNG, abcdefghi and png.gz, and the empty name after "assets/" yield
    // nothing.
    std::string const text = "{\"src\":\"assets/" + b + ".png\"} assets/" + a + ".jpg?x assets/" + a + ".jpg\\ assets/" + b + ".png "
        + "assets/" + upper + ".png assets/" + a + ".PNG assets/" + a + ".abcdefghi assets/" + a + ".png.gz assets/ Assets/" + b + ".gif"
        + " assets/" + b + ".webp\"assets/" + b + ".heic";
    auto const names = referenced_assets(text);
    // Copying into a vector checks the order too: names come back in ascending order.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), (std::vector<std::string> { a + ".jpg", b + ".heic", b + ".png", b + ".webp" }));
    EXPECT_TRUE(referenced_assets("").empty());
    EXPECT_TRUE(referenced_assets("assets/").empty());
}

// The sixth field sets the size the central directory claims for an entry, here the full text
// limit for both entries.
TEST(HostileContainers, ClaimedSizesNeverDecideWhatTheReadersAllocate) {
    TempDir dir;
    // A few hundred bytes whose directory claims 256 MiB for the manifest and the body.
    std::uint32_t const claimed = static_cast<std::uint32_t>(max_text_entry_size);
    std::string const bytes = build_zip({ { "manifest.json", manifest_text, std::nullopt, 0, std::nullopt, claimed },
        { "document.json", "{}", std::nullopt, 0, std::nullopt, claimed } });
    // The file is only a few hundred bytes, so any large allocation could come only from trusting
    // the claimed sizes.
    ASSERT_LT(bytes.size(), 600u);
    write_file(dir / "document.vellor", bytes);
    // Reset before watching is raised, and watching lowered before the checks below, so only the
    // two reads are measured.
    largest_allocation = 0;
    watching = true;
    std::string const seen = looks(dir / "document.vellor");
    watching = false;
    EXPECT_TRUE(seen.starts_with(damaged)) << seen;
    // Four MiB is far below the 256 MiB claimed, so the readers must grow their buffers from what
    // they actually read.
    EXPECT_LT(largest_allocation.load(), std::size_t(4) << 20);
}

// An entry counts as a bomb only when its declared size is past 64 MiB and also past a thousand
// times its compressed size.
TEST(HostileContainers, AnEntryIsABombPast64MiBAndAThousandTimesItsCompressedSize) {
    TempDir dir;
    std::string const bomb = damaged + "invalid Zip archive: an entry inflates to more than 1000 times its compressed size";
    std::uint32_t const floor = 64u << 20;
    // 67108864 / 1000 + 1 is 67109, and 1000 × 67109 = 67109000, just above the 67108864-byte
    // floor.
    std::uint32_t const compressed = floor / 1000 + 1;  // a thousand times this is just past the floor
    struct Case {
        std::uint32_t compressed;
        std::uint32_t declared;
        bool refused_as_bomb;
    };
    // Declaring exactly the floor is allowed, and floor + 1 from 1 or 0 compressed bytes is
    // refused. 67109 bytes may declare 67109000 but not 67109001. 200 MiB from 1 MiB is allowed,
    // since the ratio is only 200.
    for (auto const& c : std::vector<Case> {
             { 1, floor, false }, { 1, floor + 1, true }, { 0, floor + 1, true },
             { compressed, 1000 * compressed, false }, { compressed, 1000 * compressed + 1, true },
             { 1 << 20, 200u << 20, false },
         }) {
        SCOPED_TRACE(std::to_string(c.compressed) + " bytes declaring " + std::to_string(c.declared));
        // Bytes that are no deflate stream: only the sizes decide before a byte is read.
        write_file(dir / "document.vellor", build_zip({ { "document.json", "x", std::string(c.compressed, '\xFF'), 0, std::nullopt, c.declared } }));
        auto const document = read_container_document(dir / "document.vellor");
        // Every row fails because the bytes do not inflate; the rows differ only in whether the
        // bomb message is the one given.
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error() == bomb, c.refused_as_bomb) << document.error();
    }
}

// The sizes sit at and around 1 MiB, plus 0, 1, 64 and 3 MiB, each stored and deflated, to catch
// bytes lost or repeated where one buffer ends and the next begins.
TEST(ContainerLooks, ReadBodiesOfEverySizeAroundTheFirstBufferWhole) {
    TempDir dir;
    for (std::size_t const size : { std::size_t(0), std::size_t(1), std::size_t(64), (std::size_t(1) << 20) - 1, std::size_t(1) << 20,
             (std::size_t(1) << 20) + 1, std::size_t(3) << 20 }) {
        for (bool const deflated : { false, true }) {
            SCOPED_TRACE(std::to_string(size) + (deflated ? " deflated" : " stored"));
            std::string body(size, 'b');
            // Every 4096th byte gets a letter from its offset, so chunks in the wrong place
            // differ. At i = 4096, 4096 % 26 is 14, giving 'o'.
            for (std::size_t i = 0; i < size; i += 4096)
                body[i] = static_cast<char>('a' + i % 26);
            write_file(dir / "document.vellor", build_zip({ { "document.json", body, deflated ? std::optional(deflate_raw(body)) : std::nullopt } }));
            auto const document = read_container_document(dir / "document.vellor");
            ASSERT_TRUE(document.has_value()) << document.error();
            // value_or("none") makes a missing body differ from every expected body, the empty one
            // included.
            EXPECT_EQ(document->value_or("none"), body);
        }
    }
}
