/*
 * Exercises the "vellora-asset" scheme through CommandHost, with images stored under
 * documents/<key>/assets and requested as "/<key>/<hash>.<ext>". Well-formed paths, in any
 * escaping and with any method, are expected to be read on the worker pool and served with caching
 * headers. Malformed paths get an empty 404 at once, before anything is read. Missing,
 * non-regular, linked-away or oversized files give a 404 after the pool, and an unlocatable data
 * folder gives 500. The fixture builds a fresh host for each test, and the mime type follows the
 * name's extension exactly.
 */
#include "src/document/cache.h"
#include "src/document/protocol.h"
#include "tests/document_commands/host.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

using namespace vellora::document;
using namespace vellora::document::testing;
using vellora::framework::Headers;

namespace {

// The length is passed explicitly because the literal contains a null byte, which would otherwise
// end the string early.
std::string const png("\x89PNG\r\n\x1a\n\0pixels", 14);

// The headers expected on every successful image response.
Headers image_headers(std::string const& mime) {
    return { { "Content-Type", mime }, { "Cache-Control", "public, max-age=31536000, immutable" }, { "Access-Control-Allow-Origin", "*" } };
}

// Error responses carry only this header, with no caching, so a later retry is not served from a
// cache.
Headers const error_headers { { "Access-Control-Allow-Origin", "*" } };

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

struct AssetProtocol : ::testing::Test {
    CommandHost host;
    // The key names the folder of "/docs/a.vellor", and an asset's name is the SHA-256 hex of its
    // bytes plus an extension.
    std::string const key = cache::key_for_path("/docs/a.vellor");
    std::string const hash = sha256_hex(png);
    std::string const name = hash + ".png";

    fs::path folder() const { return host.documents() / key; }
    void store(std::string const& asset, std::string_view bytes) const { write_file(folder() / "assets" / asset, bytes); }

    // at_once is true for paths refused before the pool, and false for well-formed paths whose
    // file turned out to be unusable.
    void expect_not_found(std::string const& path, bool at_once) {
        SCOPED_TRACE(path);
        auto const [response, answered_at_once] = host.request(path);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.headers, error_headers);
        EXPECT_EQ(response.content_type, "");
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(answered_at_once, at_once);
    }
};

TEST_F(AssetProtocol, EveryFormOfAValidPathServesTheImageWithItsHeaders) {
    store(name, png);
    // "%3" + the key's first digit, or "%6" + its letter: an escaped character counts as itself.
    char const first = key[0];
    // For a first digit '7' this gives "%37"; for 'c' it gives '1' + 2 = '3', so "%63", which is
    // 'c' in hex.
    std::string const escaped_first = (first <= '9' ? "%3" : "%6") + std::string(1, first <= '9' ? first : static_cast<char>('1' + (first - 'a')));
    struct Case {
        std::string path;
        std::string method;
    };
    // An encoded slash in either case stands for a slash, and leading slashes collapse. The query
    // is ignored, "%2E" stands for a dot, and the method is not checked.
    std::vector<Case> const cases {
        { "/" + key + "%2F" + name, "GET" },
        { "/" + key + "%2f" + name, "GET" },
        { "/" + key + "/" + name, "GET" },
        { "///" + key + "/" + name, "GET" },
        { "/%2F" + key + "%2F" + name, "GET" },
        { "/" + key + "/" + name + "?v=1&x=%2F..", "GET" },
        { "/" + escaped_first + key.substr(1) + "%2F" + name, "GET" },
        { "/" + key + "/" + hash + "%2Epng", "GET" },
        { "/" + key + "%2F" + name, "HEAD" },
        { "/" + key + "%2F" + name, "POST" },
    };
    for (auto const& [path, method] : cases) {
        SCOPED_TRACE(method + " " + path);
        auto const [response, at_once] = host.request(path, method);
        EXPECT_FALSE(at_once) << "the file is read on the pool";
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.headers, image_headers("image/png"));
        EXPECT_EQ(response.content_type, "image/png");
        EXPECT_EQ(response.body, png);
    }
}

TEST_F(AssetProtocol, APathThatIsNotExactlyAKeyAndAnAssetNameIsRefusedAtOnce) {
    store(name, png);
    // What a path that escaped the image folder would find.
    write_file(folder() / name, png);
    write_file(folder() / "path", "/docs/a.vellor");
    write_file(host.root() / "data" / name, png);
    write_file(host.documents() / name, png);
    // Among the cases: wrong segment counts, extra segments or doubled slashes, dot-dot in plain
    // and escaped form, backslashes, null bytes, double escaping, uppercase hex, unknown or
    // compound extensions, broken UTF-8 escapes, spaces, and keys one character short or long.
    std::vector<std::string> const paths {
        "",
        "/",
        "//",
        "/" + key,
        "/" + key + "/",
        "/" + key + "%2F",
        "/" + name,
        "/" + key + "/" + name + "/",
        "/" + key + "/" + name + "%2F",
        "/" + key + "/" + name + "/x",
        "/" + key + "/assets/" + name,
        "/" + key + "%2Fassets%2F" + name,
        "/" + key + "//" + name,
        "/" + key + "%2F%2F" + name,
        "/x/" + key + "/" + name,
        "/../" + key + "/" + name,
        "/" + key + "/../" + key + "/" + name,
        "/" + key + "/..%2F" + key + "%2Fassets%2F" + name,
        "/%2e%2e/%2e%2e/etc/passwd",
        "/%2E%2E%2F%2E%2E%2F" + name,
        "/" + key + "/%2e%2e%2fpath",
        "/" + key + "%2F..%2F..%2F" + name,
        "//etc/passwd",
        "/" + key + "\\" + name,
        "/" + key + "%5C" + name,
        "/" + key + "/..\\" + name,
        "/" + key + "/" + name + "%00",
        "/" + key + "/" + hash + "%00.png",
        "/" + key + "%00/" + name,
        "/" + key + "%252F" + name,
        "/" + upper(key) + "/" + name,
        "/" + key + "/" + upper(hash) + ".png",
        "/" + key + "/" + hash + ".PNG",
        "/" + key + "/" + hash + ".abcdefghi",
        "/" + key + "/" + hash + ".",
        "/" + key + "/" + hash + ".png.gz",
        "/" + key + "/" + hash + "%E0%A4%A",
        "/" + key + "/" + name + "%E0",
        "/" + key + "/" + name + ";x",
        "/" + key + "/" + name + "%20",
        "/%20" + key + "/" + name,
        "/" + key.substr(1) + "/" + name,
        "/" + key + "0/" + name,
    };
    // Each of these is refused before any file is looked up, so the answer comes at once.
    for (auto const& path : paths)
        expect_not_found(path, true);
}

TEST_F(AssetProtocol, AWellFormedPathWithoutItsFileIsNotFoundAndServedOnceStored) {
    // The path is well formed, so the check runs on the pool and the 404 comes later, both with no
    // folder and with an empty assets folder.
    expect_not_found("/" + key + "%2F" + name, false);
    fs::create_directories(folder() / "assets");
    expect_not_found("/" + key + "%2F" + name, false);
    // An error response carries no caching header, so the image shows once it is there.
    store(name, png);
    EXPECT_EQ(host.request("/" + key + "%2F" + name).response.status, 200);
}

TEST_F(AssetProtocol, OnlyARegularFileInsideTheImageFolderIsRead) {
    store(name, png);
    auto const outside = host.root() / "outside.png";
    write_file(outside, png);
    auto const outside_folder = host.root() / "outside";
    write_file(outside_folder / "assets" / name, png);

    auto const served = [&](std::string const& asset_key, std::string const& asset) {
        return host.request("/" + asset_key + "/" + asset).response.status;
    };
    // A symlink to a file outside, a FIFO and a directory, each under a valid asset name.
    std::string const linked = sha256_hex("linked") + ".png";
    fs::create_symlink(outside, folder() / "assets" / linked);
    std::string const fifo = sha256_hex("fifo") + ".png";
    ASSERT_EQ(::mkfifo((folder() / "assets" / fifo).c_str(), 0600), 0);
    std::string const directory = sha256_hex("directory") + ".png";
    fs::create_directories(folder() / "assets" / directory);

    // Document folders that are a link to outside, that hold a linked assets folder, or that are a
    // plain file instead of a folder.
    std::string const linked_folder_key = cache::key_for_path("/docs/linked-folder.vellor");
    fs::create_directory_symlink(outside_folder, host.documents() / linked_folder_key);
    std::string const linked_assets_key = cache::key_for_path("/docs/linked-assets.vellor");
    fs::create_directories(host.documents() / linked_assets_key);
    fs::create_directory_symlink(outside_folder / "assets", host.documents() / linked_assets_key / "assets");
    std::string const plain_file_key = cache::key_for_path("/docs/plain-file.vellor");
    write_file(host.documents() / plain_file_key, png);

    EXPECT_EQ(served(key, name), 200);
    for (auto const& [asset_key, asset] : std::vector<std::pair<std::string, std::string>> {
             { key, linked }, { key, fifo }, { key, directory }, { linked_folder_key, name }, { linked_assets_key, name }, { plain_file_key, name } }) {
        SCOPED_TRACE(asset_key + "/" + asset);
        EXPECT_EQ(served(asset_key, asset), 404);
    }
}

TEST_F(AssetProtocol, AnImageLargerThanTheLimitIsRefusedWithoutBeingRead) {
    // Sparse: a 1 GB file under an image's name takes no room, but reading it would take 1 GB of memory.
    std::string const large = sha256_hex("large") + ".png";
    store(large, "");
    fs::resize_file(folder() / "assets" / large, std::uintmax_t(1) << 30);
    std::string const over = sha256_hex("over") + ".png";
    store(over, "");
    // One byte past the limit is enough to be refused.
    fs::resize_file(folder() / "assets" / over, protocol::max_image_size + 1);
    // ru_maxrss is the peak resident size in kilobytes on Linux, so the bound is 64 MB, far below
    // the 1 GB a full read would take.
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    expect_not_found("/" + key + "/" + large, false);
    expect_not_found("/" + key + "/" + over, false);
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
    // Within the limit the image is served whole.
    store(name, png);
    EXPECT_EQ(host.request("/" + key + "/" + name).response.body, png);
}

TEST_F(AssetProtocol, AnUnlocatableDataDirectoryAnswers500) {
    // A relative XDG_DATA_HOME with HOME unset leaves the data folder with no valid location,
    // which the pool reports as 500.
    store(name, png);
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::unsetenv("HOME");
    auto const [response, at_once] = host.request("/" + key + "/" + name);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.headers, error_headers);
    EXPECT_EQ(response.body, "");
    EXPECT_FALSE(at_once);
    // A malformed path is still refused as malformed, without asking for the folder.
    EXPECT_EQ(host.request("/" + key).response.status, 404);
}

TEST_F(AssetProtocol, TheTypeComesFromTheNamesExtensionExactly) {
    struct Case {
        std::string extension;
        std::string mime;
    };
    // Only these exact lowercase extensions map to image types; near names such as "pngx" or
    // "svgz" and unlisted ones such as "avif" fall back to a generic binary type.
    std::vector<Case> const cases {
        { "png", "image/png" }, { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "gif", "image/gif" }, { "webp", "image/webp" },
        { "svg", "image/svg+xml" }, { "bmp", "image/bmp" }, { "ico", "image/x-icon" }, { "tif", "image/tiff" }, { "tiff", "image/tiff" },
        { "heic", "image/heic" }, { "avif", "application/octet-stream" }, { "pngx", "application/octet-stream" }, { "svgz", "application/octet-stream" },
    };
    for (auto const& [extension, mime] : cases) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(protocol::mime_type_for(hash + "." + extension), mime);
        store(hash + "." + extension, png);
        auto const response = host.request("/" + key + "%2F" + hash + "." + extension).response;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.headers, image_headers(mime));
    }
    // Names with no dot, an uppercase extension or a trailing dot get the fallback; for
    // "a.tar.gif" only the last extension counts, so it maps to image/gif.
    for (auto const* odd : { "", "png", "PNG", "a.PNG", "a.", "a.png.", "a.tar.gif" }) {
        SCOPED_TRACE(odd);
        EXPECT_EQ(protocol::mime_type_for(odd), std::string_view(odd) == "a.tar.gif" ? "image/gif" : "application/octet-stream");
    }
}

}
