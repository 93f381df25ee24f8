#include "src/document/protocol.h"

#include "src/document/cache.h"
#include "src/document/file_io.h"
#include "src/document/images.h"

#include "framework/app.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace vellora::document::protocol {

using framework::SchemeResponder;
using framework::SchemeResponse;

// Opens `name` inside the open folder `folder` without following a symbolic link. A FIFO or a device
// under an image's name opens without waiting (O_NONBLOCK) and is refused by the caller's type check.
static io::UniqueFd open_below(int folder, char const* name, int flags) {
    return io::UniqueFd(::openat(folder, name, flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

// The bytes of <folder>/assets/<name>, or nullopt. The program writes only real folders and regular
// files below the documents directory, so a link or a special file there is never an image of ours.
static std::optional<std::string> read_asset(std::filesystem::path const& folder, std::string const& name) {
    io::UniqueFd const working(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!working)
        return std::nullopt;
    auto const assets = open_below(working.get(), "assets", O_DIRECTORY);
    if (!assets)
        return std::nullopt;
    auto const file = open_below(assets.get(), name.c_str(), O_NONBLOCK);
    if (!file)
        return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || std::uint64_t(status.st_size) > max_image_size)
        return std::nullopt;
    // Bounded again while reading: the file may grow.
    auto bytes = io::read_to_end(file.get(), max_image_size);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::optional<AssetPath> parse_asset_path(std::string_view path) {
    path = path.substr(0, path.find('?'));
    if (path.empty())
        path = "/";
    std::string const decoded = io::to_utf8_lossy(framework::percent_decode(path));
    std::string_view rest = decoded;
    rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
    auto const slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto const key = rest.substr(0, slash);
    auto const name = rest.substr(slash + 1);
    if (!cache::is_document_key(key) || !is_asset_name(name))
        return std::nullopt;
    return AssetPath { std::string(key), std::string(name) };
}

void handle_asset_request(framework::SchemeContext const& context, framework::SchemeRequest request, SchemeResponder responder) {
    auto asset = parse_asset_path(request.path);
    if (!asset)
        return responder.respond(empty_response(404));
    // Kept outside the task, so that a pool that no longer takes tasks can still be answered here.
    auto pending = std::make_shared<SchemeResponder>(std::move(responder));
    framework::AppHandle const& app = context.app;
    bool const started = context.app.spawn_blocking([&app, asset = std::move(*asset), pending] {
        handle_asset_request_blocking(app, asset, std::move(*pending));
    });
    if (!started)
        pending->respond(empty_response(500));
}

void handle_asset_request_blocking(framework::AppHandle const& app, AssetPath const& asset, SchemeResponder responder) {
    auto const folder = cache::find_working_folder(app, asset.key);
    if (!folder)
        return responder.respond(empty_response(500));
    if (!*folder)
        return responder.respond(empty_response(404));
    auto bytes = read_asset(**folder, asset.name);
    if (!bytes)
        return responder.respond(empty_response(404));
    std::string const mime(mime_type_for(asset.name));
    responder.respond(SchemeResponse {
        .status = 200,
        .content_type = mime,
        .headers = {
            { "Content-Type", mime },
            // An asset name always names the same bytes.
            { "Cache-Control", "public, max-age=31536000, immutable" },
            { "Access-Control-Allow-Origin", "*" },
        },
        .body = std::move(*bytes),
    });
}

SchemeResponse empty_response(int status) {
    return SchemeResponse { .status = status, .headers = { { "Access-Control-Allow-Origin", "*" } } };
}

std::string_view mime_type_for(std::string_view name) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr Type types[] = {
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },
        { "webp", "image/webp" },
        { "svg", "image/svg+xml" },
        { "bmp", "image/bmp" },
        { "ico", "image/x-icon" },
        { "tif", "image/tiff" },
        { "tiff", "image/tiff" },
        { "heic", "image/heic" },
    };
    auto const dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto const extension = name.substr(dot + 1);
        for (auto const& type : types)
            if (type.extension == extension)
                return type.mime;
    }
    return "application/octet-stream";
}

}
