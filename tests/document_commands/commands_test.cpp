/*
 * Tests the document commands through CommandHost, which dispatches a named command with a JSON or
 * raw body and optional headers, then reports the reply text and whether it came at once. A
 * success reply is the answered JSON value, and a failure is "error: " followed by the message,
 * which the error helper rebuilds. Most cases check the disk as well as the reply: documents_exist
 * and host.folder_of show whether a call made a working folder. Containers are built with
 * build_zip, asset names are the SHA-256 of the bytes plus the extension, and folder keys come
 * from cache::key_for_path.
 */
#include "src/document/cache.h"
#include "src/document/commands.h"
#include "tests/document_commands/host.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vellora::document;
using namespace vellora::document::testing;
using vellora::Result;
using vellora::framework::Headers;
using vellora::framework::invalid_argument_message;

namespace {

// The reason given when an arguments object lacks `path`; it is shared by every command whose
// first key is the path.
std::string const missing_path = "the command is missing the required key `path`.";

// A failed command answers its message behind this prefix.
std::string error(std::string_view message) {
    return "error: " + std::string(message);
}

std::string key_of(std::string_view path) {
    return cache::key_for_path(path);
}

// The asset file name as the commands make it: the hex SHA-256 of the bytes, a dot, then the
// extension unchanged.
std::string asset_name(std::string_view bytes, std::string_view extension) {
    return sha256_hex(bytes) + "." + std::string(extension);
}

// The answer of the asset commands: the document folder's key, then the file name, both quoted by
// json_quoted.
std::string asset_json(std::string_view key, std::string_view name) {
    return "{\"key\":" + json_quoted(key) + ",\"name\":" + json_quoted(name) + "}";
}

// A manifest as the code writes it: format, version and app first, then `rest`, which must begin
// with a comma. The app value equals TestApp's default version.
std::string manifest(std::string_view rest = "") {
    return "{\"format\":\"vellor\",\"version\":1,\"app\":\"1.0.3\"" + std::string(rest) + "}";
}

struct DocumentCommands : ::testing::Test {
    CommandHost host;

    // Creates the parent folders under root/files; without bytes no file is written, which gives
    // the path of a document that does not exist yet.
    std::string file(std::string_view name, std::optional<std::string_view> bytes = std::nullopt) const {
        auto const path = host.root() / "files" / name;
        fs::create_directories(path.parent_path());
        if (bytes)
            write_file(path, *bytes);
        return path.string();
    }
    std::string path_argument(std::string_view path) const { return "{\"path\":" + json_quoted(path) + "}"; }
    // The documents folder only appears once some call makes a working folder, so its absence
    // shows that a call touched nothing.
    bool documents_exist() const { return fs::exists(host.documents()); }
};

// Exactly these fifteen names are document commands; the refused names differ in case, a trailing
// space or plural, or belong to other commands.
TEST(DocumentCommandNames, AreTheFifteenExactly) {
    for (auto const* name : { "document_key", "open_document", "peek_document", "peek_document_source", "save_document_draft", "pack_document",
             "close_document", "flush_documents", "add_document_asset", "import_document_asset", "copy_document_asset", "clear_document_share",
             "read_word_document", "search_documents", "pack_document_text" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_document_command(name));
    }
    for (auto const* name : { "", "Document_key", "document_key ", "open_documents", "Read_word_document", "copy_image_to_clipboard", "hide_file" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_document_command(name));
    }
}

// document_key is answered at once, for its error as well as its result.
TEST_F(DocumentCommands, DocumentKeyIsAnsweredInlineAndTheOthersFromTheirTask) {
    auto const key = host.call("document_key", path_argument("D:\\work\\note.vellor"));
    EXPECT_TRUE(key.at_once);
    EXPECT_EQ(key.text, json_quoted(key_of("D:\\work\\note.vellor")));
    auto const refused = host.call("document_key", "{}");
    EXPECT_TRUE(refused.at_once);
    EXPECT_EQ(refused.text, error(invalid_argument_message("document_key", "path", missing_path)));

    // Even a call whose arguments cannot be read is answered from the pool, through the main queue.
    for (auto const* command : { "open_document", "flush_documents", "add_document_asset", "copy_document_asset" }) {
        SCOPED_TRACE(command);
        auto const reply = host.call(command, "{}");
        // The other commands reply later from their task even when the arguments are unreadable,
        // so the check is that the reply is not immediate and not the no-answer text.
        EXPECT_FALSE(reply.at_once);
        EXPECT_NE(reply.text, "(no answer)");
    }
}

TEST_F(DocumentCommands, ArgumentErrorsNameTheFirstUnreadableKeyAndTouchNothing) {
    auto const expected_string = [](std::string_view got) { return "expected a string, got " + std::string(got) + "."; };
    // Each case gives the command, its body, the key the error must name and the reason text;
    // after each, no working folder may exist.
    struct Case {
        std::string command;
        std::string body;
        std::string key;
        std::string reason;
    };
    // A valid share, so that later cases get past it and reach the source and view arguments.
    std::string const share_ok = R"("share":{"docId":"d","path":"/p"})";
    // Keys are case-sensitive, so "Path" counts as missing. The first unreadable key in reading
    // order is named: with a share lacking docId and a source of 5, the share is reported because
    // it is read first. A share is accepted as an object, or as an array of two or three elements.
    std::vector<Case> const cases {
        { "document_key", R"({"path":null})", "path", expected_string("null") },
        { "open_document", "{}", "path", missing_path },
        { "open_document", R"({"path":7})", "path", expected_string("an integer") },
        { "open_document", R"({"Path":"/a.vellor"})", "path", missing_path },
        { "open_document", "[\"/a.vellor\"]", "path", "the arguments are an array, not a JSON object." },
        { "peek_document", R"({"path":["/a.vellor"]})", "path", expected_string("an array") },
        { "peek_document_source", R"({"path":{}})", "path", expected_string("an object") },
        { "search_documents", R"({"paths":"/a.vellor","needle":"a"})", "paths", "expected an array of strings, got a string." },
        { "search_documents", R"({"paths":[]})", "needle", "the command is missing the required key `needle`." },
        { "pack_document", R"({"path":true})", "path", expected_string("a boolean") },
        { "close_document", R"({"path":1.5})", "path", expected_string("a number") },
        { "clear_document_share", R"({"path":null})", "path", expected_string("null") },
        // The draft's arguments are read in their order: path, document, share, source, view.
        { "save_document_draft", R"({"document":1,"share":"x"})", "path", missing_path },
        { "save_document_draft", R"({"path":"/a.vellor","share":"x"})", "document", "the command is missing the required key `document`." },
        { "save_document_draft", R"({"path":"/a.vellor","document":{"type":"doc"}})", "document", expected_string("an object") },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}","share":{"path":"/p"},"source":5})", "share", "missing field `docId`" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}","share":{"docId":"d"}})", "share", "missing field `path`" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}","share":"d"})", "share", "invalid type: string \"d\", expected struct Share" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}","share":["d"]})", "share", "invalid length 1, expected struct Share with 3 elements" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}","share":["d","/p","s","x"]})", "share", "invalid length 4, expected fewer elements in array" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}",)" + share_ok + R"(,"source":{"name":"a.docx"},"view":5})", "source", "missing field `modified`" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}","source":{"name":"a.docx","modified":-1}})", "source", "invalid value: integer `-1`, expected u64" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}","source":["a.docx"]})", "source", "invalid length 1, expected struct Source with 2 elements" },
        { "save_document_draft", R"({"path":"/a.vellor","document":"{}",)" + share_ok + R"(,"view":5})", "view", expected_string("an integer") },
        { "import_document_asset", R"({"source":"/i.png","extension":"png"})", "path", missing_path },
        { "import_document_asset", R"({"path":"/a.vellor","extension":"PNG"})", "source", "the command is missing the required key `source`." },
        { "import_document_asset", R"({"path":"/a.vellor","source":"/i.png","extension":null})", "extension", expected_string("null") },
        // The reference is checked only once every argument has been read.
        { "copy_document_asset", R"({"fromKey":"bad","name":"bad"})", "path", missing_path },
        { "copy_document_asset", R"({"path":"/a.vellor","name":"bad"})", "fromKey", "the command is missing the required key `fromKey`." },
        { "copy_document_asset", R"({"fromKey":"bad","path":"/a.vellor","name":false})", "name", expected_string("a boolean") },
    };
    // The reason is wrapped by invalid_argument_message with the command and key, then by the
    // error prefix.
    for (auto const& [command, body, key, reason] : cases) {
        SCOPED_TRACE(command + " " + body);
        EXPECT_EQ(host.call(command, body).text, error(invalid_argument_message(command, key, reason)));
        EXPECT_FALSE(documents_exist());
    }
}

// A raw body fails on the command's first key: fromKey for copy_document_asset, path for the
// others; the JSON-looking body makes no difference.
TEST_F(DocumentCommands, ARawBodyIsAnArgumentErrorForEveryCommandThatReadsKeys) {
    for (auto const* command : { "document_key", "open_document", "save_document_draft", "import_document_asset", "copy_document_asset" }) {
        SCOPED_TRACE(command);
        std::string const first_key = std::string_view(command) == "copy_document_asset" ? "fromKey" : "path";
        EXPECT_EQ(host.raw(command, "{\"path\":\"/a.vellor\"}", {}).text,
            error(invalid_argument_message(command, first_key, "the arguments were sent as raw bytes, not as a JSON object.")));
    }
    EXPECT_FALSE(documents_exist());
    // The flush reads no arguments at all.
    EXPECT_EQ(host.raw("flush_documents", "", {}).text, "null");
    EXPECT_EQ(host.call("flush_documents", "").text, "null");
}

// The answer's members depend on its kind: a .md path is text and answers its contents, while a
// .vellor path is a container whose fields are document, share, view and recovery, always in that
// order.
TEST_F(DocumentCommands, OpenDocumentWritesEveryFieldOfItsKindInOrder) {
    auto const text = file("notes/a.md", "# Title\n\"quoted\" \\ \t\x01 é\n");
    auto const empty = file("empty.vellor", "");
    auto const shared = file("shared.vellor",
        build_zip({ { .name = "manifest.json", .data = manifest(R"(,"share":{"path":"/s","docId":"d1","extra":[1]},"view":"pageless")") },
            { .name = "document.json", .data = "{\"type\":\"doc\"}" } }));
    auto const styled = file("styled.vellor",
        build_zip({ { .name = "manifest.json", .data = manifest(R"(,"share":{"docId":"d2","path":"/t","pageStyle":"a4"})") },
            { .name = "document.json", .data = "{\"n1\":\"x\"}" } }));
    auto const bodiless = file("bodiless.vellor", build_zip({ { .name = "manifest.json", .data = manifest("") } }));
    auto const junk = file("junk.vellor", "\xff\xfe\x00");
    struct Case {
        std::string path;
        std::string expected;
    };
    // The empty file answers every container field as null. The shared manifest lists path before
    // docId and carries `extra`, and the answer is docId then path without extra, so the share is
    // read into its fields and written anew. pageStyle is one of those fields and is kept.
    std::vector<Case> const cases {
        { text, "{\"kind\":\"text\",\"key\":" + json_quoted(key_of(text)) + ",\"text\":\"# Title\\n\\\"quoted\\\" \\\\ \\t\\u0001 é\\n\"}" },
        { empty, "{\"kind\":\"container\",\"key\":" + json_quoted(key_of(empty)) + ",\"document\":null,\"share\":null,\"view\":null,\"recovery\":null}" },
        { shared, "{\"kind\":\"container\",\"key\":" + json_quoted(key_of(shared)) + R"(,"document":"{\"type\":\"doc\"}","share":{"docId":"d1","path":"/s"},"view":"pageless","recovery":null})" },
        { styled, "{\"kind\":\"container\",\"key\":" + json_quoted(key_of(styled)) + R"(,"document":"{\"n1\":\"x\"}","share":{"docId":"d2","path":"/t","pageStyle":"a4"},"view":null,"recovery":null})" },
        { bodiless, error("The document is damaged: document.json is missing") },
        { junk, error("The file is not a document.") },
    };
    for (auto const& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(host.call("open_document", path_argument(path)).text, expected);
    }
    // Only a container that opens successfully is unpacked into a working folder; text documents
    // and failed opens leave none.
    EXPECT_FALSE(fs::exists(host.folder_of(text))) << "a text document has no working folder";
    EXPECT_FALSE(fs::exists(host.folder_of(junk)));
    EXPECT_FALSE(fs::exists(host.folder_of(bodiless)));
    EXPECT_EQ(read_file(host.folder_of(shared) / "document.json"), "{\"type\":\"doc\"}");
}

// A draft goes into the working folder; pack writes the file, close ends the session, and a later
// unsaved draft shows up as recovery.
TEST_F(DocumentCommands, ADraftPackCloseAndReopenRoundTripsAndUnsavedChangesComeBackAsRecovery) {
    auto const path = file("round.vellor");
    auto const draft = [&](std::string_view document, std::string_view rest) {
        return host.call("save_document_draft", "{\"path\":" + json_quoted(path) + ",\"document\":" + json_quoted(document) + std::string(rest) + "}").text;
    };
    // The share is sent as a two-element array and the source as an object; both come back as
    // objects.
    EXPECT_EQ(draft("{\"v\":1}", R"(,"share":["d","/p"],"source":{"name":"a.docx","modified":5},"view":"page")"), "null");
    EXPECT_EQ(host.call("pack_document", path_argument(path)).text, "null");
    EXPECT_EQ(host.call("close_document", path_argument(path)).text, "null");
    // The fixed start of the open answer, up to the recovery value that the two opens differ in.
    std::string const opened_head = "{\"kind\":\"container\",\"key\":" + json_quoted(key_of(path)) + R"(,"document":"{\"v\":1}","share":{"docId":"d","path":"/p"},"view":"page","recovery":)";
    // After pack and close, reopening finds the packed document and no recovery.
    EXPECT_EQ(host.call("open_document", path_argument(path)).text, opened_head + "null}");
    EXPECT_EQ(host.call("peek_document_source", path_argument(path)).text, R"({"name":"a.docx","modified":5})");

    // This draft is not packed, so the file still holds v1 and the working copy's v2 is answered
    // as recovery.
    EXPECT_EQ(draft("{\"v\":2}", R"(,"share":{"docId":"d","path":"/p"})"), "null");
    EXPECT_EQ(host.call("open_document", path_argument(path)).text, opened_head + R"("{\"v\":2}"})");
}

// A share of null and a share that is not sent both remove the stored share, while a missing or
// null source or view keeps the stored one.
TEST_F(DocumentCommands, DraftArgumentsReachTheWorkingManifestNullAndMissingAlike) {
    auto const path = file("draft.vellor");
    auto const folder = host.folder_of(path);
    auto const draft = [&](std::string_view rest) {
        return host.call("save_document_draft", "{\"path\":" + json_quoted(path) + ",\"document\":\"{}\"" + std::string(rest) + "}").text;
    };
    // The source array holds a name and a modified number and is written to the manifest as an
    // object with those two members.
    std::string const full = R"(,"share":{"docId":"d","path":"/p","pageStyle":"a4"},"source":["a.docx",1700000000000],"view":"page")";
    EXPECT_EQ(draft(full), "null");
    EXPECT_EQ(read_file(folder / "manifest.json"), manifest(R"(,"share":{"docId":"d","path":"/p","pageStyle":"a4"},"source":{"name":"a.docx","modified":1700000000000},"view":"page")"));
    // None keeps the stored source and view but drops the share record, whether sent as null or not sent.
    EXPECT_EQ(draft(R"(,"share":null,"source":null,"view":null)"), "null");
    EXPECT_EQ(read_file(folder / "manifest.json"), manifest(R"(,"source":{"name":"a.docx","modified":1700000000000},"view":"page")"));
    EXPECT_EQ(draft(R"(,"share":{"docId":"e","path":"/q","pageStyle":null},"view":"pageless")"), "null");
    // Sending no share drops the share written by the previous draft, which is why the manifest
    // below has none while the view stays pageless.
    EXPECT_EQ(draft(""), "null");
    EXPECT_EQ(read_file(folder / "manifest.json"), manifest(R"(,"source":{"name":"a.docx","modified":1700000000000},"view":"pageless")"));
    // The document argument is a JSON string, and its content is written to document.json
    // unchanged.
    EXPECT_EQ(read_file(folder / "document.json"), "{}");
}

TEST_F(DocumentCommands, PeeksReadTheFileOnlyAndAnswerNullWhenItHoldsNothingToPeekAt) {
    auto const text = file("a.md", "# Notes\n");
    auto const empty = file("empty.vellor", "");
    // An archive without manifest.json or document.json has nothing to peek at, so it answers
    // null.
    auto const bare = file("bare.vellor", build_zip({ { .name = "other.txt", .data = "x" } }));
    auto const full = file("full.vellor",
        build_zip({ { .name = "manifest.json", .data = manifest(R"(,"source":{"name":"Report \"1\".docx","modified":42})") }, { .name = "document.json", .data = "{\"a\":\"é\"}" } }));
    auto const sourceless = file("sourceless.vellor", build_zip({ { .name = "manifest.json", .data = manifest() } }));
    // Bytes that are not an archive fail peek_document, while text paths and containers without
    // the member asked for answer null.
    auto const junk = file("junk.vellor", "\xc3\x28");
    struct Case {
        std::string command;
        std::string path;
        std::string expected;
    };
    std::vector<Case> const cases {
        { "peek_document", text, "null" },
        { "peek_document", empty, "null" },
        { "peek_document", bare, "null" },
        { "peek_document", full, R"("{\"a\":\"é\"}")" },
        { "peek_document", junk, error("The file is not a document.") },
        { "peek_document_source", full, R"({"name":"Report \"1\".docx","modified":42})" },
        { "peek_document_source", sourceless, "null" },
        { "peek_document_source", bare, "null" },
        { "peek_document_source", text, "null" },
    };
    for (auto const& [command, path, expected] : cases) {
        SCOPED_TRACE(command + " " + path);
        EXPECT_EQ(host.call(command, path_argument(path)).text, expected);
    }
    // Peeking reads only the file and never makes a working folder.
    EXPECT_FALSE(documents_exist());
}

// The needle starts with a quote, which with.vellor's document holds escaped in JSON, and it
// matches despite the upper-case H there. text.vellor is not an archive and its contents lack the
// quote, but it is still answered; without.vellor is dropped. The answer keeps the order of the
// paths it was given.
TEST_F(DocumentCommands, SearchAnswersThePathsWhoseDocumentsMayHoldTheNeedle) {
    auto const with = file("with.vellor", build_zip({ { .name = "document.json", .data = R"({"n1":"Quote \"Harbour\""})" } }));
    auto const without = file("without.vellor", build_zip({ { .name = "document.json", .data = R"({"n1":"sea"})" } }));
    auto const text = file("text.vellor", "# harbour");
    auto const arguments = "{\"paths\":[" + json_quoted(with) + "," + json_quoted(without) + "," + json_quoted(text) + "],\"needle\":\"\\\"harbour\"}";
    EXPECT_EQ(host.call("search_documents", arguments).text, "[" + json_quoted(with) + "," + json_quoted(text) + "]");
    EXPECT_FALSE(documents_exist());
}

// Closing a path that was never opened still makes its working folder, holding only an empty
// assets folder and the lock file.
TEST_F(DocumentCommands, CloseAndPackOfANeverOpenedPathMakeAnEmptyWorkingFolder) {
    auto const closed = file("closed.vellor");
    EXPECT_EQ(host.call("close_document", path_argument(closed)).text, "null");
    EXPECT_TRUE(fs::is_directory(host.folder_of(closed) / "assets"));
    // "lock" is the file the document's lock across processes is held on.
    EXPECT_EQ(names_in(host.folder_of(closed)), (std::vector<std::string> { "assets", "lock" }));

    auto const packed = file("packed.vellor");
    // Packing fails without a document.json in the working folder, yet the folder is made and no
    // file is written at the path.
    EXPECT_EQ(host.call("pack_document", path_argument(packed)).text, error("The document has no working copy to save."));
    EXPECT_TRUE(fs::is_directory(host.folder_of(packed) / "assets"));
    EXPECT_FALSE(fs::exists(packed));
}

TEST_F(DocumentCommands, FlushAnswersNullAndReportsEachFailedPackOnStandardError) {
    // The parent folder gone does not exist, so packing this document must fail.
    auto const unreachable = (host.root() / "gone" / "lost.vellor").string();
    auto const reachable = file("kept.vellor");
    write_file(reachable, "");
    // Working folders are made by hand, each with a changed document, a path file naming the
    // document it belongs to, and an assets folder, so that flush has both to pack.
    for (auto const& path : { unreachable, reachable }) {
        auto const folder = host.folder_of(path);
        write_file(folder / "document.json", "{\"dirty\":true}");
        write_file(folder / "path", path);
        fs::create_directories(folder / "assets");
    }
    ::testing::internal::CaptureStderr();
    auto const reply = host.call("flush_documents", "{}");
    auto const printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.text, "null");
    // A failed pack is printed with its quoted path, while the reply stays null.
    EXPECT_NE(printed.find("Failed to save \"" + unreachable + "\" on the way out: "), std::string::npos) << printed;
    // The reachable document does not appear on standard error, so only failures are printed.
    EXPECT_EQ(printed.find(reachable), std::string::npos) << printed;
    EXPECT_TRUE(fs::exists(reachable));
}

// The document header is checked first, then the extension header, and only then the body, which
// must be raw. The form of the body does not change which header is reported.
TEST_F(DocumentCommands, AddDocumentAssetReadsBothHeadersBeforeItLooksAtTheBody) {
    Headers const both { { "vellor-document", "%2Fa.vellor" }, { "vellor-extension", "png" } };
    struct Case {
        std::string name;
        Headers headers;
        bool raw;
        std::string expected;
    };
    // Header values with non-ASCII letters or control characters count as missing. The extension
    // must be non-empty lower-case letters or digits, at most eight of them, and it is checked
    // after decoding, so %2Epng becomes .png and is refused.
    std::vector<Case> const cases {
        { "no headers, JSON body", {}, false, "The vellor-document header is missing." },
        { "no headers, raw body", {}, true, "The vellor-document header is missing." },
        { "no extension", { { "vellor-document", "%2Fa.vellor" } }, true, "The vellor-extension header is missing." },
        { "no extension, JSON body", { { "vellor-document", "%2Fa.vellor" } }, false, "The vellor-extension header is missing." },
        { "both headers, JSON body", both, false, "The image must be sent as raw bytes." },
        { "a path sent unencoded with a non-ASCII letter", { { "vellor-document", "/wörk/a.vellor" }, { "vellor-extension", "png" } }, true, "The vellor-document header is missing." },
        { "a control character in the path", { { "vellor-document", "/a\r.vellor" }, { "vellor-extension", "png" } }, true, "The vellor-document header is missing." },
        { "a DEL in the extension", { { "vellor-document", "/a.vellor" }, { "vellor-extension", "png\x7f" } }, true, "The vellor-extension header is missing." },
        { "an upper-case extension", { { "vellor-document", "/a.vellor" }, { "vellor-extension", "PNG" } }, true, "Unsupported image type." },
        { "an empty extension", { { "vellor-document", "/a.vellor" }, { "vellor-extension", "" } }, true, "Unsupported image type." },
        { "an extension with a mark", { { "vellor-document", "/a.vellor" }, { "vellor-extension", "jpg!" } }, true, "Unsupported image type." },
        { "an extension of nine characters", { { "vellor-document", "/a.vellor" }, { "vellor-extension", "abcdefghi" } }, true, "Unsupported image type." },
        { "an extension with an escaped dot", { { "vellor-document", "/a.vellor" }, { "vellor-extension", "%2Epng" } }, true, "Unsupported image type." },
    };
    for (auto const& [name, headers, raw, expected] : cases) {
        SCOPED_TRACE(name);
        auto const reply = raw ? host.raw("add_document_asset", "image", headers) : host.call("add_document_asset", "{}", headers);
        EXPECT_EQ(reply.text, error(expected));
        EXPECT_FALSE(documents_exist());
    }
}

TEST_F(DocumentCommands, AddDocumentAssetStoresTheBodyUnderTheDecodedPathsKey) {
    std::string const bytes("\x89PNG\r\n\x1a\n\0\xff body", 16);
    // Header names match in any case. The percent-encoded document path decodes to
    // D:\work\note.vellor, whose key names the folder.
    auto const reply = host.raw("add_document_asset", bytes, { { "Vellor-Document", "D%3A%5Cwork%5Cnote.vellor" }, { "VELLOR-EXTENSION", "png" } });
    auto const key = key_of("D:\\work\\note.vellor");
    EXPECT_EQ(reply.text, asset_json(key, asset_name(bytes, "png")));
    EXPECT_EQ(read_file(host.documents() / key / "assets" / asset_name(bytes, "png")), bytes);

    // Escapes in lower case decode to the same path and key. Any extension of the allowed shape is
    // accepted, tiff included, which the Word reader would leave out.
    for (auto const* extension : { "jpeg", "tiff", "a1b2c3d4" }) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(host.raw("add_document_asset", bytes, { { "vellor-document", "D%3a%5cwork%5cnote.vellor" }, { "vellor-extension", extension } }).text,
            asset_json(key, asset_name(bytes, extension)));
    }
    // An empty body is still stored and answered under its hash.
    EXPECT_EQ(host.raw("add_document_asset", "", { { "vellor-document", "%2Fe.vellor" }, { "vellor-extension", "gif" } }).text,
        asset_json(key_of("/e.vellor"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.gif"));
}

// Escapes decode in either case and in a single pass, so %25%32%46 yields the text %2F, not a
// slash. A trailing or malformed escape is kept literally, and plus signs, spaces and tabs stay as
// they are. Decoded bytes that are not valid UTF-8 each become a replacement character, and %00
// decodes to a NUL byte.
TEST(RequiredHeader, DecodesPercentEscapesAndReplacesIllFormedUtf8) {
    struct Case {
        std::string value;
        std::string decoded;
    };
    std::vector<Case> const cases {
        { "D%3A%5Cwork%5Cnote.vellor", "D:\\work\\note.vellor" },
        { "%e2%82%ac%E2%82%AC", "€€" },
        { "a+b c\td", "a+b c\td" },
        { "100%", "100%" },
        { "%4", "%4" },
        { "%zz%2", "%zz%2" },
        { "%25%32%46", "%2F" },
        { "%FF%C3", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "%00", std::string(1, '\0') },
        { "", "" },
    };
    for (auto const& [value, decoded] : cases) {
        SCOPED_TRACE(value);
        auto const header = required_header({ { "other", "x" }, { "Vellor-Extension", value } }, "vellor-extension");
        ASSERT_TRUE(header.has_value()) << header.error();
        EXPECT_EQ(*header, decoded);
    }
    // Before decoding, a raw non-ASCII byte, newline, NUL or other control character makes the
    // header count as missing.
    for (auto const& refused : { std::string("caf\xc3\xa9"), std::string("a\nb"), std::string(1, '\0'), std::string("\x1f") }) {
        EXPECT_EQ(required_header({ { "vellor-extension", refused } }, "vellor-extension").error(), "The vellor-extension header is missing.");
    }
    EXPECT_EQ(required_header({}, "vellor-document").error(), "The vellor-document header is missing.");
}

// The extension is checked before the source file is read, so a missing file with a bad extension
// reports the extension, and neither refusal makes a folder.
TEST_F(DocumentCommands, ImportDocumentAssetChecksTheExtensionFirstThenReadsTheFile) {
    auto const image = file("picture.webp", "webp bytes");
    auto const import = [&](std::string_view source, std::string_view extension) {
        return host.call("import_document_asset", "{\"path\":\"/i.vellor\",\"source\":" + json_quoted(source) + ",\"extension\":" + json_quoted(extension) + "}").text;
    };
    EXPECT_EQ(import(image, "WEBP"), error("Unsupported image type."));
    EXPECT_EQ(import((host.root() / "missing.png").string(), "jpg!"), error("Unsupported image type."));
    EXPECT_FALSE(documents_exist());
    EXPECT_EQ(import(image, "webp"), asset_json(key_of("/i.vellor"), asset_name("webp bytes", "webp")));
    // With a valid extension the file is read, and its error is passed on with the system's
    // message.
    EXPECT_EQ(import((host.root() / "missing.png").string(), "png"), error("Failed to read the image: No such file or directory"));
}

TEST_F(DocumentCommands, CopyDocumentAssetRefusesMalformedReferencesBeforeAnyLookUp) {
    std::string const key = key_of("/source.vellor");
    std::string const hash = sha256_hex("x");
    struct Case {
        std::string from_key;
        std::string name;
    };
    // Each reference is one change away from valid: a key one character short or long, upper-case
    // letters, a name that is not a full 64-character hash, an extra dot, an upper-case or
    // nine-letter extension, or a trailing slash. The ../ cases keep the length unchanged, so only
    // the characters can fail them.
    std::vector<Case> const cases {
        { key.substr(1), hash + ".png" },
        { key + "0", hash + ".png" },
        { std::string(32, 'A'), hash + ".png" },
        { "../" + key.substr(3), hash + ".png" },
        { key, hash.substr(1) + ".png" },
        { key, hash.substr(0, 63) + ".a.png" },
        { key, hash + ".PNG" },
        { key, hash + ".abcdefghi" },
        { key, "../" + hash.substr(3) + ".png" },
        { key, hash + ".png/" },
    };
    // Malformed references are refused before any folder is looked up or made.
    for (auto const& [from_key, name] : cases) {
        SCOPED_TRACE(from_key + " " + name);
        EXPECT_EQ(host.call("copy_document_asset", "{\"fromKey\":" + json_quoted(from_key) + ",\"path\":\"/target.vellor\",\"name\":" + json_quoted(name) + "}").text,
            error("The image reference is malformed."));
    }
    EXPECT_FALSE(documents_exist());
}

TEST_F(DocumentCommands, CopyDocumentAssetAnswersTheTargetsKey) {
    auto const copy = [&](std::string_view from_key, std::string_view target, std::string_view name) {
        return host.call("copy_document_asset", "{\"fromKey\":" + json_quoted(from_key) + ",\"path\":" + json_quoted(target) + ",\"name\":" + json_quoted(name) + "}").text;
    };
    std::string const name = asset_name("pixels", "png");
    // A source folder that does not exist: nothing is made for the target either.
    EXPECT_EQ(copy(key_of("/source.vellor"), "/target.vellor", name), error("The image is no longer available."));
    EXPECT_FALSE(documents_exist());

    ASSERT_EQ(host.raw("add_document_asset", "pixels", { { "vellor-document", "%2Fsource.vellor" }, { "vellor-extension", "png" } }).text,
        asset_json(key_of("/source.vellor"), name));
    // The copy answers the target's key with the same name, and the bytes land in the target's
    // assets folder.
    EXPECT_EQ(copy(key_of("/source.vellor"), "/target.vellor", name), asset_json(key_of("/target.vellor"), name));
    EXPECT_EQ(read_file(host.folder_of("/target.vellor") / "assets" / name), "pixels");

    // The target holds the image already: nothing is copied, even though the source has lost it.
    fs::remove(host.folder_of("/source.vellor") / "assets" / name);
    // The target already holds the name, so the copy succeeds without reading the source.
    EXPECT_EQ(copy(key_of("/source.vellor"), "/target.vellor", name), asset_json(key_of("/target.vellor"), name));
    // A third target has neither the image nor a source to copy from, so it fails.
    EXPECT_EQ(copy(key_of("/source.vellor"), "/third.vellor", name), error("The image is no longer available."));
}

TEST_F(DocumentCommands, ClearDocumentShareRemovesTheMarkerLineOfATextDocument) {
    // The marker is the first line; it is removed together with its newline, and a file without
    // one is left unchanged.
    auto const marked = file("marked.md", "<!-- vellor:share {\"docId\":\"d\"} -->\n# Notes\n");
    auto const plain = file("plain.md", "# Notes\n");
    EXPECT_EQ(host.call("clear_document_share", path_argument(marked)).text, "null");
    EXPECT_EQ(read_file(marked), "# Notes\n");
    EXPECT_EQ(host.call("clear_document_share", path_argument(plain)).text, "null");
    EXPECT_EQ(read_file(plain), "# Notes\n");
    // Clearing the share edits the text file in place and makes no working folder.
    EXPECT_FALSE(documents_exist());
    EXPECT_EQ(host.call("clear_document_share", path_argument((host.root() / "missing.md").string())).text,
        error("Failed to read the document: No such file or directory"));
}

// A relative XDG_DATA_HOME and no HOME leave the data directory unresolvable, and both a container
// command and an asset command pass that message on unchanged.
TEST_F(DocumentCommands, AnUnlocatableDataDirectoryIsPassedOnAsItsMessage) {
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::unsetenv("HOME");
    auto const empty = file("empty.vellor", "");
    EXPECT_EQ(host.call("open_document", path_argument(empty)).text, error("Failed to locate the application data directory: unknown path"));
    EXPECT_EQ(host.raw("add_document_asset", "x", { { "vellor-document", "%2Fa.vellor" }, { "vellor-extension", "png" } }).text,
        error("Failed to locate the application data directory: unknown path"));
}

// Results and failures pass through unchanged. An escaping std::exception becomes the task failure
// with its what() text after the panicked message, and any other thrown value gives that message
// without a detail.
TEST(RunDocumentTask, PassesResultsOnAndTurnsAnEscapingExceptionIntoTheTaskFailure) {
    EXPECT_EQ(run_document_task([] { return Result<int>(7); }).value(), 7);
    EXPECT_EQ(run_document_task([] { return Result<int>(vellora::failure("The document is damaged: x")); }).error(), "The document is damaged: x");
    EXPECT_TRUE(run_document_task([] { return Result<void> {}; }).has_value());
    EXPECT_EQ(run_document_task([]() -> Result<int> { throw std::runtime_error("disk on fire"); }).error(), "The document task failed: the task panicked: disk on fire");
    EXPECT_EQ(run_document_task([]() -> Result<void> { throw 42; }).error(), "The document task failed: the task panicked");
}

}
