/*
 * Tests the clipboard's image decoding and its two copy commands. decode_image is fed samples
 * written by gdk-pixbuf and inputs it must refuse. The ClipboardCommands fixture runs the commands
 * through a CommandHost whose ClipboardLayer records each picture and returns a result set per
 * test. This lets the tests check both the command's answer text and how many pictures reached the
 * layer.
 */
#include "src/clipboard.h"
#include "src/document/cache.h"
#include "src/document/commands.h"
#include "tests/clipboard/fixtures.h"
#include "tests/document_commands/host.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using namespace vellora;
using namespace vellora::clipboard;
using namespace vellora::clipboard::testing;
using document::testing::CommandHost;
using document::testing::json_quoted;

namespace fs = std::filesystem;

namespace {

// Every pixel of a picture with its alpha made opaque: for samples written without alpha.
std::string opaque(std::string rgba) {
    // Alpha is every fourth byte, starting at index 3; for 16 bytes those are indices 3, 7, 11 and
    // 15.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = '\xff';
    return rgba;
}

TEST(DecodeImage, ReadsEveryCopiedFormatByItsContent) {
    struct Case {
        char const* name;
        std::string bytes;
        // The exact pixels a lossless format gives back; empty for JPEG, checked by size only.
        std::string pixels;
    };
    // Sixteen bytes, the four pixels expected back from gif_sample.
    std::string const transparent_red { "\xff\x00\x00\xff\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\xff", 16 };
    Case const cases[] = {
        { "png", encode_sample("png"), sample_rgba() },
        // TIFF stores its alpha premultiplied: the half-transparent green comes back at half strength.
        { "tiff", encode_sample("tiff"), sample_rgba().substr(0, 12) + std::string("\x00\x80\x00\x80", 4) },
        { "ico", encode_sample("ico"), sample_rgba() },
        { "bmp", encode_sample("bmp", false), opaque(sample_rgba()) },
        { "jpeg", encode_sample("jpeg", false), "" },
        { "webp", encode_sample("webp"), "" },
        { "gif", std::string(gif_sample), transparent_red },
    };
    // Each format must give 2 × 2 pixels of four bytes, 16 in all. WebP, like JPEG, has no exact
    // pixels listed and is checked by size only.
    for (auto const& [name, bytes, pixels] : cases) {
        SCOPED_TRACE(name);
        auto const picture = decode_image(bytes);
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ(picture->width, 2);
        EXPECT_EQ(picture->height, 2);
        ASSERT_EQ(picture->rgba.size(), 16u);
        if (!pixels.empty())
            EXPECT_EQ(picture->rgba, pixels);
    }
}

TEST(DecodeImage, RefusesWhatItCannotCopy) {
    std::string const heic_like { "\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00mif1heic", 24 };
    // An SVG, a HEIC-like header, nothing, plain text and a PNG cut to its first 40 bytes must all
    // fail.
    for (auto const& bytes : { std::string(svg_sample), heic_like, std::string(), std::string("not an image at all"), encode_sample("png").substr(0, 40) }) {
        SCOPED_TRACE(bytes.substr(0, 16));
        auto const picture = decode_image(bytes);
        ASSERT_FALSE(picture);
        // Every refusal carries the shared prefix followed by a reason of its own, which the next
        // check demands.
        EXPECT_TRUE(picture.error().starts_with("Undecodable image: ")) << picture.error();
        EXPECT_GT(picture.error().size(), std::string_view("Undecodable image: ").size());
    }
}

// A clipboard layer that records what it is given and answers as told.
struct RecordingLayer {
    // Guards pictures between the layer callback and the writes() count.
    std::mutex mutex;
    std::vector<Picture> pictures;
    // Succeeds unless a test replaces it with a failure or a throw.
    std::function<Result<void>()> outcome = [] { return Result<void> {}; };
};

struct ClipboardCommands : ::testing::Test {
    std::shared_ptr<RecordingLayer> layer = std::make_shared<RecordingLayer>();
    // The lambda copies the shared pointer, so the host's layer keeps the recorder alive for as
    // long as the host lives.
    CommandHost host { [layer = layer](framework::AppBuilder& builder) {
        builder.manage(ClipboardLayer { [layer](framework::App&, Picture picture) {
            std::lock_guard lock(layer->mutex);
            layer->pictures.push_back(std::move(picture));
            return layer->outcome();
        } });
        // Document commands are routed too because add_document_asset stores the image that the
        // asset copy reads. Any other command is left unhandled by returning false.
        builder.invoke_handler([](framework::Call& call) {
            if (is_clipboard_command(call.command()))
                dispatch_clipboard_command(call);
            else if (document::is_document_command(call.command()))
                document::dispatch_document_command(call);
            else
                return false;
            return true;
        });
    } };

    // The default header names png; tests pass other headers to probe how it is read.
    std::string copy_bytes(std::string const& bytes, framework::Headers headers = { { "vellor-extension", "png" } }) {
        return host.raw("copy_image_to_clipboard", bytes, std::move(headers)).text;
    }
    std::string copy_asset(std::string_view key, std::string_view name) {
        return host.call("copy_document_asset_to_clipboard", "{\"key\":" + json_quoted(key) + ",\"name\":" + json_quoted(name) + "}").text;
    }
    size_t writes() {
        std::lock_guard lock(layer->mutex);
        return layer->pictures.size();
    }
};

TEST_F(ClipboardCommands, CopyImageLooksAtTheHeaderThenTheBodyThenTheContent) {
    // A JSON body without the header gets the header error, so the header is checked before the
    // body's kind. Then the body must be raw, and only then is it decoded.
    EXPECT_EQ(host.call("copy_image_to_clipboard", R"({"bytes":[1,2]})").text, "error: The vellor-extension header is missing.");
    EXPECT_EQ(copy_bytes("", {}), "error: The vellor-extension header is missing.");
    EXPECT_EQ(host.call("copy_image_to_clipboard", R"({"bytes":[1,2]})", { { "vellor-extension", "png" } }).text,
        "error: The image must be sent as raw bytes.");
    auto const svg = copy_bytes(std::string(svg_sample), { { "vellor-extension", "svg" } });
    EXPECT_TRUE(svg.starts_with("error: Undecodable image: ")) << svg;
    EXPECT_EQ(writes(), 0u);

    // The header names another format: the bytes decide.
    EXPECT_EQ(copy_bytes(encode_sample("png"), { { "Vellor-Extension", "jpg" } }), "null");
    ASSERT_EQ(writes(), 1u);
    EXPECT_EQ(layer->pictures[0].width, 2);
    EXPECT_EQ(layer->pictures[0].height, 2);
    EXPECT_EQ(layer->pictures[0].rgba, sample_rgba());
}

TEST_F(ClipboardCommands, CopyDocumentAssetReadsTheStoredImage) {
    auto const png = encode_sample("png");
    // The document header is percent-encoded. The answer names the cache key of the document's
    // path and the asset named by its SHA-256 plus the extension.
    auto const stored = host.raw("add_document_asset", png, { { "vellor-document", "%2Fnotes%2Fa.vellor" }, { "vellor-extension", "png" } }).text;
    auto const key = document::cache::key_for_path("/notes/a.vellor");
    auto const name = document::testing::sha256_hex(png) + ".png";
    ASSERT_EQ(stored, "{\"key\":" + json_quoted(key) + ",\"name\":" + json_quoted(name) + "}");

    EXPECT_EQ(copy_asset(key, name), "null");
    ASSERT_EQ(writes(), 1u);
    EXPECT_EQ(layer->pictures[0].rgba, sample_rgba());

    // A missing name is reported in the framework's invalid-argument wording.
    EXPECT_EQ(host.call("copy_document_asset_to_clipboard", "{\"key\":" + json_quoted(key) + "}").text,
        "error: " + framework::invalid_argument_message("copy_document_asset_to_clipboard", "name", "the command is missing the required key `name`."));
    // Both a shortened key and a name that climbs out with "../" count as malformed.
    EXPECT_EQ(copy_asset(key.substr(1), name), "error: The image reference is malformed.");
    EXPECT_EQ(copy_asset(key, "../" + name), "error: The image reference is malformed.");
    // Deleting the stored file turns the same valid reference into "no longer available"; no write
    // reaches the layer.
    fs::remove(host.folder_of("/notes/a.vellor") / "assets" / name);
    EXPECT_EQ(copy_asset(key, name), "error: The image is no longer available.");
    EXPECT_EQ(writes(), 1u);
}

TEST_F(ClipboardCommands, LayerFailuresAndLostTasksAreReported) {
    // A failure returned by the layer reaches the page after "Clipboard write failed: ".
    layer->outcome = [] { return Result<void>(failure("the clipboard is held by another program")); };
    EXPECT_EQ(copy_bytes(encode_sample("png")), "error: Clipboard write failed: the clipboard is held by another program");
    // An exception thrown in the layer is reported as a failed task, with the exception's message
    // at the end.
    layer->outcome = []() -> Result<void> { throw std::runtime_error("the worker was stopped"); };
    EXPECT_EQ(copy_bytes(encode_sample("png")), "error: Clipboard task failed: the task panicked: the worker was stopped");
}

}
