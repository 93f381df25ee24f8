/*
 * Tests the filter that decides whether a document's text could hold a needle before the page
 * searches it. The tests expect document_text_may_contain to answer false only when it has read
 * the whole JSON input and no single block's text holds the needle after ASCII case folding.
 * Anything it cannot read in full, or that might fold to ASCII, is kept. documents_may_contain
 * applies this to archive paths and returns the kept ones in their given order, keeping paths that
 * are missing, not archives, damaged or lacking document.json.
 */
#include "src/document/search.h"

#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellora::document;
using namespace vellora::document::testing;

TEST(DocumentTextMayContain, ReadsTheTextOfEachBlockAsThePageDoes) {
    struct Case {
        char const* json;
        char const* needle;
        bool expected;
    };
    for (auto const& [json, needle, expected] : std::vector<Case> {
             // Plain paragraphs, headings, text with marks split inside a word, and case.
             { R"({"n1":"The Harbour wall"})", "harbour", true },
             { R"({"n1":{"type":"heading-1","content":"Old HARBOUR"}})", "harbour", true },
             { R"({"n1":{"type":"paragraph","content":["har",{"text":"bour","marks":["strong"]}]}})", "harbour", true },
             { R"({"n1":{"type":"paragraph","content":[{"text":"har","marks":[{"type":"link","attrs":{"href":"x"}}]},"bour"]}})", "harbour", true },
             { R"({"n1":{"type":"bullet_list","content":[{"type":"list_item","content":["deep harbour"]}]}})", "harbour", true },
             { R"({"n1":{"type":"table","content":[["a","harbour"],["b","c"]]}})", "harbour", true },
             // Escapes decoded; a code block's lines are one block.
             { R"({"n1":"\u0048arbour"})", "harbour", true },
             { R"({"n1":"quote \"harbour\" here"})", "\"harbour\"", true },
             { R"({"n1":{"type":"code_block","content":"line one\nline two"}})", "one\nline", true },
             { R"({"n1":"tab\there"})", "b\th", true },
             // Names, attributes and marks are no text, and blocks do not run into each other.
             { R"({"n1":{"type":"harbour","content":"x"}})", "harbour", false },
             { R"({"n1":{"type":"image","attrs":{"alt":"harbour","src":"assets/a.png"}}})", "harbour", false },
             { R"({"n1":{"type":"paragraph","content":[{"text":"x","marks":["harbour"]}]}})", "harbour", false },
             { R"({"n1":"har","n2":"bour"})", "harbour", false },
             { R"({"n1":"nothing","n2":"here either"})", "harbour", false },
             { R"({})", "harbour", false },
             { R"(  {"n1" : [ "a" , 1, true, null, -2.5e3 ] }  )", "harbour", false },
             // What folds to ASCII keeps its block, as does a key written with escapes.
             { "{\"n1\":\"\xE2\x84\xAA\"}", "k", true },
             { R"({"n1":"\u212a"})", "zz", true },
             { "{\"n1\":\"\xC4\xB0stanbul\"}", "istanbul", true },
             { R"({"n1":{"type":"paragraph","cont\u0065nt":"harbour"}})", "harbour", true },
             // A text the scanner does not read whole is left to the page.
             { R"({"n1":"harb)", "harbour", true },
             { R"(["harbour"])", "zz", true },
             { R"({"n1":"a"} trailing)", "zz", true },
             { R"({"n1":"bad \q escape"})", "zz", true },
             { "", "zz", true },
         }) {
        SCOPED_TRACE(json);
        SCOPED_TRACE(needle);
        EXPECT_EQ(document_text_may_contain(json, needle), expected);
    }
}

TEST(DocumentTextMayContain, FoldsCaseAtEveryPlaceOfALongString) {
    // Strings are lowered several bytes at a time: a capital at each offset, the neighbours of A and Z,
    // and a byte beyond ASCII whose low bits spell a capital (U+0130 starts with 0xC4, 'D' | 0x80).
    for (std::size_t offset = 0; offset < 18; ++offset) {
        SCOPED_TRACE(offset);
        // Padding of 0 to 17 dots moves the capitals and the two-byte character through many
        // offsets, so each one falls at different places within a lowering step that covers
        // several bytes.
        std::string const padding(offset, '.');
        EXPECT_TRUE(document_text_may_contain(R"({"n1":")" + padding + R"(A HarBOUR Zone)" + padding + R"("})", "a harbour zone"));
        EXPECT_TRUE(document_text_may_contain("{\"n1\":\"" + padding + "\xC4\xB0" + padding + "\"}", "zz"));
    }
    // '@' (0x40) and '[' (0x5B) sit on either side of A to Z, and '`' (0x60) and '{' (0x7B) sit on
    // either side of a to z. Setting bit 0x20 without a range check would turn "@[" into "`{" and
    // let the first needle match.
    std::string const neighbours = R"({"n1":"@[@[@[@[@[@[@[@[@[ `{"})";
    EXPECT_FALSE(document_text_may_contain(neighbours, "`{`{"));
    EXPECT_TRUE(document_text_may_contain(neighbours, "@[@[@[@[@[@[@[@[@[ `{"));
}

TEST(DocumentTextMayContain, KeepsEveryTextCutShortAndDropsOnlyTheWholeOne) {
    std::string const whole = R"({"n1":{"type":"paragraph","attrs":{"x":[1,true]},"content":["a\u0041",{"text":"b","marks":["em"]}]},"n2":"c"})";
    ASSERT_LE(whole.size(), 128u);
    // Every strict prefix, including the empty one, cannot be read whole and must be kept, even
    // for a needle the full text lacks.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(document_text_may_contain(whole.substr(0, length), "zz"));
    }
    EXPECT_FALSE(document_text_may_contain(whole, "zz"));
    EXPECT_TRUE(document_text_may_contain(whole, "aab"));
}

TEST(DocumentTextMayContain, KeepsItsOwnStackForDeepNesting) {
    // There are 100000 nested objects, each with a content array. Recursing once per level could
    // exhaust the call stack, so the scanner is expected to track depth itself.
    std::string deep = R"({"n1":)";
    for (int i = 0; i < 100000; ++i)
        deep += R"({"content":[)";
    deep += R"("harbour")";
    for (int i = 0; i < 100000; ++i)
        deep += "]}";
    deep += "}";
    EXPECT_TRUE(document_text_may_contain(deep, "harbour"));
    // A false answer shows that the deep input was read to its end and not given up on.
    EXPECT_FALSE(document_text_may_contain(deep, "zebra"));
}

TEST(DocumentsMayContain, DropsOnlyContainersWhoseTextCannotHoldTheNeedle) {
    TempDir folder;
    // Writes an archive that holds only document.json with the given text and returns the
    // archive's path.
    auto const container = [&](std::string const& name, std::string const& json) {
        write_file(folder / name, build_zip({ { .name = "document.json", .data = json } }));
        return (folder / name).string();
    };
    // The longest text read, and one byte more.
    auto const text_of_length = [](std::size_t length) { return "{\"n1\":\"" + std::string(length - 9, 'x') + "\"}"; };
    // The wrapper {"n1":" plus "} adds 9 bytes, so text_of_length(n) is exactly n bytes long.
    // big.vellor is one byte over searched_document_length and is kept unread, while
    // longest.vellor is read and dropped.
    std::vector<std::string> const paths = {
        container("with.vellor", R"({"n1":"a harbour"})"),
        container("without.vellor", R"({"n1":"the sea"})"),
        container("big.vellor", text_of_length(searched_document_length + 1)),
        container("no-document.vellor", ""),
        (folder / "missing.vellor").string(),
        (folder / "text.vellor").string(),
        (folder / "damaged.vellor").string(),
        container("last.vellor", R"({"n2":"HARBOUR"})"),
        container("longest.vellor", text_of_length(searched_document_length)),
    };
    // no-document.vellor is first written with an empty document.json and then replaced here by an
    // archive without one. missing.vellor is never written.
    write_file(folder / "no-document.vellor", build_zip({ { .name = "manifest.json", .data = "{}" } }));
    write_file(folder / "text.vellor", "# Plain Markdown");
    write_file(folder / "damaged.vellor", "PK\x03\x04 not an archive");
    // Only without.vellor and longest.vellor are dropped. The others either hold the needle
    // (last.vellor through folding "HARBOUR") or cannot be read in full.
    EXPECT_EQ(documents_may_contain(paths, "harbour"), (std::vector<std::string> { paths[0], paths[2], paths[3], paths[4], paths[5], paths[6], paths[7] }));
    // A needle the look cannot fold keeps every path.
    EXPECT_EQ(documents_may_contain(paths, "café"), paths);
    // An empty needle also keeps every path.
    EXPECT_EQ(documents_may_contain(paths, ""), paths);
}

TEST(DocumentsMayContain, AnswersEveryPathOfALongListInOrder) {
    TempDir folder;
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        auto const path = (folder / ("d" + std::to_string(i) + ".vellor")).string();
        // Every seventh document holds the needle: indices 0, 7, …, 294, so 43 paths are expected,
        // in input order.
        write_file(path, build_zip({ { .name = "document.json", .data = i % 7 == 0 ? R"({"n1":"needle"})" : R"({"n1":"hay"})" } }));
        paths.push_back(path);
        if (i % 7 == 0)
            expected.push_back(path);
    }
    EXPECT_EQ(documents_may_contain(paths, "needle"), expected);
}
