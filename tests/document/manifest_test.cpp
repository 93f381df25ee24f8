/*
 * Tests the reading and writing of a document's manifest, the record of its format, version, app,
 * optional share and source records and view. Text is read either as an object, whose fields may
 * come in any order with unknown ones mixed in, or as a positional array, and is written back as a
 * compact object in a fixed field order with absent fields left out. Failures are compared whole:
 * a foreign format and a newer version get their own sentences, and every other fault gets the
 * unreadable prefix with the parser's detail and a line and column. The Share and Source readers
 * take already parsed values and give the same details without positions. Further tests cover
 * reading a working folder's manifest, choosing share and view, and the result records sent back
 * on open.
 */
#include "src/document/document_file.h"
#include "src/document/images.h"
#include "src/document/manifest.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellora::document;
using namespace vellora::document::testing;

namespace {

// The prefix of every message for text that cannot be read as a manifest; each case appends the
// parser's detail after it.
std::string const unreadable = "The document's manifest is unreadable: ";
// Columns in cases built on this start after its bytes: in base plus "x":nul} the quote is column
// 42 and the closing brace, where "expected ident" is reported, is column 49.
std::string const base = R"({"format":"vellor","version":1,"app":"x",)";  // 41 bytes, the start of many cases

// Opens depth brackets and then closes them all, giving a valid array nested depth deep; nested(2)
// is "[[]]".
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}

TEST(Manifest, ReadsEveryAcceptedFormAndWritesItBackCompactlyInFieldOrder) {
    // Each input with the manifest written back, or the whole message.
    for (auto const& [input, result] : std::vector<std::pair<std::string, std::string>> {
             { R"({"format":"vellor","version":1,"app":"1.0.3"})", R"({"format":"vellor","version":1,"app":"1.0.3"})" },
             { R"({"format":"vellor","version":1,"app":"1.0.3","share":null,"source":null,"view":null})", R"({"format":"vellor","version":1,"app":"1.0.3"})" },
             { " { \"view\" : \"page\", \"app\":\"\", \"version\":0,\"format\":\"vellor\",\"extra\":[1,{\"x\":[true,null,-2.5e3,\"s\\u00e9\"]}],\"more\":{}}\r\n\t",
                 R"({"format":"vellor","version":0,"app":"","view":"page"})" },
             { R"({"format":"vellor","version":1,"app":"1.0.2","share":{"pageStyle":"note","path":"p","docId":"a","extra":[1,{"x":2}]},"source":{"modified":1700000000000,"name":"Essay.docx","z":null},"view":"pageless"})",
                 R"({"format":"vellor","version":1,"app":"1.0.2","share":{"docId":"a","path":"p","pageStyle":"note"},"source":{"name":"Essay.docx","modified":1700000000000},"view":"pageless"})" },
             { base + R"("share":{"docId":"a","path":"p","pageStyle":null}})", R"({"format":"vellor","version":1,"app":"x","share":{"docId":"a","path":"p"}})" },
             { base + R"("source":{"name":"n","modified":18446744073709551615}})", R"({"format":"vellor","version":1,"app":"x","source":{"name":"n","modified":18446744073709551615}})" },
             { R"(["vellor",1,"1.0.3"])", R"({"format":"vellor","version":1,"app":"1.0.3"})" },
             { R"(["vellor",1,"a",["d","p"],["n",5],"page"])", R"({"format":"vellor","version":1,"app":"a","share":{"docId":"d","path":"p"},"source":{"name":"n","modified":5},"view":"page"})" },
             { R"(["vellor",1,"a",null,null,null])", R"({"format":"vellor","version":1,"app":"a"})" },
             { R"({"format":"vellor","version":1,"app":"\u0041\n\"\\\/\ud83d\ude00\u001f\u0008\f\t\r"})",
                 "{\"format\":\"vellor\",\"version\":1,\"app\":\"A\\n\\\"\\\\/\xF0\x9F\x98\x80\\u001f\\b\\f\\t\\r\"}" },
             // The format is checked before the version, and both after the text reads as a manifest.
             { R"({"format":"vellor","version":2,"app":"x"})", "This document was saved by a newer version of Vellora." },
             { R"({"format":"vellor","version":4294967295,"app":"x"})", "This document was saved by a newer version of Vellora." },
             { R"({"format":"Vellor","version":1,"app":"x"})", "This is not a Vellora document." },
             { R"({"format":"x","version":5,"app":"x"})", "This is not a Vellora document." },
             { R"({"format":"vellorx","version":1,"app":"x"})", "This is not a Vellora document." },
             // Missing, repeated and mistyped fields, each placed where the reader found it.
             { R"({"format":"vellor","version":1})", unreadable + "missing field `app` at line 1 column 31" },
             { "{}", unreadable + "missing field `format` at line 1 column 2" },
             { R"({"app":"x"})", unreadable + "missing field `format` at line 1 column 11" },
             { "{\n  \"format\": \"vellor\",\n  \"version\": 1\n}", unreadable + "missing field `app` at line 4 column 1" },
             { R"({"format":"vellor","share":null,"share":null})", unreadable + "duplicate field `share` at line 1 column 39" },
             { R"({"format":"vellor","version":1.0,"app":"1.0.3"})", unreadable + "invalid type: floating point `1.0`, expected u32 at line 1 column 32" },
             { R"({"format":"vellor","version":4294967296,"app":"x"})", unreadable + "invalid value: integer `4294967296`, expected u32 at line 1 column 39" },
             { R"({"format":"vellor","version":-1,"app":"x"})", unreadable + "invalid value: integer `-1`, expected u32 at line 1 column 31" },
             { R"({"format":"vellor","version":"1","app":"x"})", unreadable + "invalid type: string \"1\", expected u32 at line 1 column 32" },
             { R"({"format":"vellor","version":1e3,"app":"x"})", unreadable + "invalid type: floating point `1000.0`, expected u32 at line 1 column 32" },
             { R"({"format":"vellor","version":18446744073709551616,"app":"x"})", unreadable + "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 49" },
             { R"({"format":1,"version":1,"app":"x"})", unreadable + "invalid type: integer `1`, expected a string at line 1 column 11" },
             { "hello", unreadable + "expected value at line 1 column 1" },
             { "", unreadable + "EOF while parsing a value at line 1 column 0" },
             { "null", unreadable + "invalid type: null, expected struct Manifest at line 1 column 4" },
             { R"("vellor")", unreadable + "invalid type: string \"vellor\", expected struct Manifest at line 1 column 8" },
             { "\xEF\xBB\xBF{}", unreadable + "expected value at line 1 column 1" },
             { R"(["vellor",1])", unreadable + "invalid length 2, expected struct Manifest with 6 elements at line 1 column 12" },
             { "[]", unreadable + "invalid length 0, expected struct Manifest with 6 elements at line 1 column 2" },
             { R"(["vellor",1,"a",null,null,null,7])", unreadable + "trailing characters at line 1 column 32" },
             { R"({"format":"vellor","version":1,"app":"x"} x)", unreadable + "trailing characters at line 1 column 43" },
             // Syntax.
             { R"({"format" "vellor"})", unreadable + "expected `:` at line 1 column 11" },
             { R"({"format":"vellor",})", unreadable + "trailing comma at line 1 column 20" },
             { "{format:1}", unreadable + "key must be a string at line 1 column 2" },
             { R"({"format":"vellor")", unreadable + "EOF while parsing an object at line 1 column 18" },
             { R"({"format":"vellor" "version":1})", unreadable + "expected `,` or `}` at line 1 column 20" },
             { "{\"format\":\"vel\x01lor\"}", unreadable + "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15" },
             { R"({"format":"vellor","version":1,"app":"\ud800"})", unreadable + "unexpected end of hex escape at line 1 column 45" },
             { R"({"format":"vellor","version":1,"app":"\q"})", unreadable + "invalid escape at line 1 column 40" },
             { R"({"format":"vellor","version":01,"app":"x"})", unreadable + "invalid number at line 1 column 31" },
             { base + R"("x":nul})", unreadable + "expected ident at line 1 column 49" },
             { base + R"("x":[1,]})", unreadable + "trailing comma at line 1 column 49" },
             // Records inside the manifest.
             { base + R"("share":{}})", unreadable + "missing field `docId` at line 1 column 51" },
             { base + R"("share":{"docId":"a"}})", unreadable + "missing field `path` at line 1 column 62" },
             { base + R"("share":{"docId":"a","path":"p","path":"q"}})", unreadable + "duplicate field `path` at line 1 column 79" },
             { base + R"("share":"x"})", unreadable + "invalid type: string \"x\", expected struct Share at line 1 column 52" },
             { base + R"("share":nil})", unreadable + "expected ident at line 1 column 51" },
             { base + R"("share":["a"]})", unreadable + "invalid length 1, expected struct Share with 3 elements at line 1 column 54" },
             { base + R"("share":["a","p",null,1]})", unreadable + "trailing characters at line 1 column 64" },
             { base + R"("source":{"name":"n","modified":-1}})", unreadable + "invalid value: integer `-1`, expected u64 at line 1 column 75" },
             { base + R"("source":{"name":"n","modified":1.5}})", unreadable + "invalid type: floating point `1.5`, expected u64 at line 1 column 76" },
             { base + R"("source":{"name":"n"}})", unreadable + "missing field `modified` at line 1 column 62" },
             { base + R"("source":["n",1,2]})", unreadable + "trailing characters at line 1 column 58" },
             { base + R"("source":["n"]})", unreadable + "invalid length 1, expected struct Source with 2 elements at line 1 column 55" },
             { base + R"("view":5})", unreadable + "invalid type: integer `5`, expected a string at line 1 column 49" },
             // Nesting is bounded: deep values fail with a message instead of exhausting the stack.
             { base + R"("deep":)" + nested(100000) + "}", unreadable + "recursion limit exceeded at line 1 column 175" },
             { base + R"("deep":)" + nested(126) + "}", R"({"format":"vellor","version":1,"app":"x"})" },
             { nested(100000), unreadable + "invalid type: sequence, expected a string at line 1 column 1" },
             { std::string(100000, '{'), unreadable + "key must be a string at line 1 column 2" },
         }) {
        // Inputs longer than 300 bytes, the deep-nesting ones, are cut in the trace so that a
        // failure does not print 100000 brackets.
        SCOPED_TRACE(input.size() > 300 ? input.substr(0, 300) + "…" : input);
        // from_json reports the first fault at a 1-based line and column on the character where
        // reading stopped: a missing field at the closing brace, such as column 31 for the 31-byte
        // two-field object, and empty input at column 0. A leading byte-order mark is not skipped,
        // a number too large for u64 is read as floating point, and 1e3 is reported as 1000.0.
        auto const manifest = Manifest::from_json(input);
        // A read manifest is compared by its written form and a failure by its whole message, so a
        // case fails if the outcome is of the other kind.
        if (manifest) {
            EXPECT_EQ(manifest->to_json(), result);
        } else {
            // In the deep case the base and "deep": fill 48 columns, so the first bracket is
            // column 49 and the limit error at column 175 falls on the 127th bracket, while 126
            // brackets read; a bare top-level nest fails on the type of its first element at
            // column 1 before any depth is reached.
            EXPECT_EQ(manifest.error(), result);
        }
    }
}

// create fills in format and version itself and takes app, share, source and view; fields given as
// nullopt are left out, while an empty view string is kept and written as "".
TEST(Manifest, CreateMakesAManifestOfThisProgram) {
    EXPECT_EQ(Manifest::create("1.0.3", std::nullopt, std::nullopt, std::nullopt).to_json(), R"({"format":"vellor","version":1,"app":"1.0.3"})");
    EXPECT_EQ(Manifest::create("1.0.3", std::nullopt, std::nullopt, "page").to_json(), R"({"format":"vellor","version":1,"app":"1.0.3","view":"page"})");
    // The share has no page style and is written without one, and the non-ASCII source name is
    // written as raw UTF-8, not escaped.
    Manifest const full = Manifest::create("1.0.3", Share { "id", "/a/b.vellor", std::nullopt }, Source { "Ünï.docx", 0 }, "");
    EXPECT_EQ(full.to_json(), "{\"format\":\"vellor\",\"version\":1,\"app\":\"1.0.3\",\"share\":{\"docId\":\"id\",\"path\":\"/a/b.vellor\"},\"source\":{\"name\":\"Ünï.docx\",\"modified\":0},\"view\":\"\"}");
    // Reading the written text back gives an equal manifest, so writing and reading agree on every
    // field set here.
    EXPECT_EQ(Manifest::from_json(full.to_json()).value(), full);
}

// Share::from_value keeps the object and array forms of the manifest reader, with messages that
// carry no position. Arrays of two or three elements are read with the page style third, and four
// elements fail with a length message, where the manifest reader reports an extra element as
// trailing characters.
TEST(Share, FromValueReadsTheDraftArgumentByTheSameRules) {
    for (auto const& [input, result] : std::vector<std::pair<std::string, std::string>> {
             { R"({"docId":"a","path":"p"})", R"({"docId":"a","path":"p"})" },
             { R"({"docId":"a","path":"p","pageStyle":null})", R"({"docId":"a","path":"p"})" },
             { R"({"pageStyle":"note","path":"p","docId":"a","extra":[1,{"x":2}]})", R"({"docId":"a","path":"p","pageStyle":"note"})" },
             { R"(["a","p"])", R"({"docId":"a","path":"p"})" },
             { R"(["a","p","poster"])", R"({"docId":"a","path":"p","pageStyle":"poster"})" },
             { R"(["a","p",null])", R"({"docId":"a","path":"p"})" },
             { "{}", "missing field `docId`" },
             { R"({"docId":"a"})", "missing field `path`" },
             { R"({"path":"p"})", "missing field `docId`" },
             { R"({"docId":5,"path":"p"})", "invalid type: integer `5`, expected a string" },
             { R"({"docId":"a","path":"p","pageStyle":false})", "invalid type: boolean `false`, expected a string" },
             { R"(["a"])", "invalid length 1, expected struct Share with 3 elements" },
             { "[]", "invalid length 0, expected struct Share with 3 elements" },
             { R"(["a","p",null,"x"])", "invalid length 4, expected fewer elements in array" },
             { R"("x")", "invalid type: string \"x\", expected struct Share" },
             { "true", "invalid type: boolean `true`, expected struct Share" },
             { "1.5", "invalid type: floating point `1.5`, expected struct Share" },
             { "-3", "invalid type: integer `-3`, expected struct Share" },
         }) {
        SCOPED_TRACE(input);
        // nlohmann's parse throws on text that is not JSON, so every input here is valid JSON and
        // only its shape is under test.
        auto const share = Share::from_value(nlohmann::json::parse(input));
        if (share) {
            std::string written;
            // serialize writes the share into a string it is given rather than returning one, and
            // here that string starts empty.
            share->serialize(written);
            EXPECT_EQ(written, result);
        } else {
            EXPECT_EQ(share.error(), result);
        }
    }
}

// Source follows the same rules with two fields: an object, or an array of exactly two elements.
// The modified time must be an unsigned 64-bit integer, so -1, 1.5 and "5" each fail with their
// own message.
TEST(Source, FromValueReadsTheDraftArgumentByTheSameRules) {
    for (auto const& [input, result] : std::vector<std::pair<std::string, std::string>> {
             { R"({"name":"n","modified":5})", R"({"name":"n","modified":5})" },
             { R"({"modified":18446744073709551615,"name":"n","x":[]})", R"({"name":"n","modified":18446744073709551615})" },
             { R"(["n",0])", R"({"name":"n","modified":0})" },
             { R"({"name":"n","modified":-1})", "invalid value: integer `-1`, expected u64" },
             { R"({"name":"n","modified":1.5})", "invalid type: floating point `1.5`, expected u64" },
             { R"({"name":"n","modified":"5"})", "invalid type: string \"5\", expected u64" },
             { R"({"name":"n"})", "missing field `modified`" },
             { R"({"modified":1})", "missing field `name`" },
             { R"(["n"])", "invalid length 1, expected struct Source with 2 elements" },
             { R"(["n",5,6])", "invalid length 3, expected fewer elements in array" },
             { "null", "invalid type: null, expected struct Source" },
         }) {
        SCOPED_TRACE(input);
        auto const source = Source::from_value(nlohmann::json::parse(input));
        if (source) {
            // Source has a to_json of its own, unlike Share, which is checked through serialize.
            EXPECT_EQ(source->to_json(), result);
        } else {
            EXPECT_EQ(source.error(), result);
        }
    }
}

// read_working_manifest reads manifest.json in the given folder and answers no value, with no
// message, both when the file is absent and when it would fail, whether as foreign, newer or
// unreadable.
TEST(ReadWorkingManifest, GivesNoneForAMissingUnreadableForeignOrNewerManifest) {
    TempDir dir;
    EXPECT_EQ(read_working_manifest(dir.path()), std::nullopt);
    for (auto const& text : { std::string(R"({"format":"vellor","version":3,"app":"x"})"), std::string(R"({"format":"other","version":1,"app":"x"})"),
             std::string("{\"format\":\"vellor\",\"version\":1,\"app\":\"\xFF\"}"), std::string("not json") }) {
        SCOPED_TRACE(text);
        // Each case overwrites the same file, so only one manifest is present at a time.
        write_file(dir / "manifest.json", text);
        EXPECT_EQ(read_working_manifest(dir.path()), std::nullopt);
    }
    // A valid manifest comes back with its fields, here the view.
    write_file(dir / "manifest.json", R"({"format":"vellor","version":1,"app":"x","view":"page"})");
    auto const manifest = read_working_manifest(dir.path());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->view, "page");
}

// share_and_view_or takes share and view from a manifest whenever one is present, even when both
// are absent in it; the fallbacks apply only when there is no manifest at all.
TEST(ShareAndViewOr, TakesTheManifestsFieldsWhenThereIsOneAndTheFallbacksOtherwise) {
    Share const fallback { "f", "p", std::nullopt };
    auto const without = share_and_view_or(Manifest::create("x", std::nullopt, std::nullopt, std::nullopt), fallback, "page");
    EXPECT_EQ(without.share, std::nullopt);
    EXPECT_EQ(without.view, std::nullopt);
    auto const none = share_and_view_or(std::nullopt, fallback, "page");
    EXPECT_EQ(none.share, fallback);
    EXPECT_EQ(none.view, "page");
    Share const own { "o", "q", "note" };
    auto const with = share_and_view_or(Manifest::create("x", own, std::nullopt, "pageless"), fallback, "page");
    EXPECT_EQ(with.share, own);
    EXPECT_EQ(with.view, "pageless");
}

// OpenDocumentResult holds either a Text or a Container and writes a kind field first. Unlike the
// manifest, a Container writes every field with null for absent ones. Document and recovery are
// written as JSON strings with their text escaped, while share is written as an object.
TEST(OpenDocumentResult, IsWrittenWithEveryFieldAndNullForAbsentOnes) {
    EXPECT_EQ((OpenDocumentResult { OpenDocumentResult::Text { "k", "# Title\n\"q\"" } }.to_json()), R"({"kind":"text","key":"k","text":"# Title\n\"q\""})");
    EXPECT_EQ((OpenDocumentResult { OpenDocumentResult::Container { "k", std::nullopt, std::nullopt, std::nullopt, std::nullopt } }.to_json()),
        R"({"kind":"container","key":"k","document":null,"share":null,"view":null,"recovery":null})");
    EXPECT_EQ((OpenDocumentResult { OpenDocumentResult::Container { "k", "{}", Share { "a", "p", std::nullopt }, "page", "{\"r\":1}" } }.to_json()),
        R"({"kind":"container","key":"k","document":"{}","share":{"docId":"a","path":"p"},"view":"page","recovery":"{\"r\":1}"})");
    // DocumentAsset, the answer of the image commands, writes its key and then its name.
    EXPECT_EQ((DocumentAsset { "k", "n.png" }.to_json()), R"({"key":"k","name":"n.png"})");
}
