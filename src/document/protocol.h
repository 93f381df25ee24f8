#pragma once

// The "vellora-asset" scheme: the web view loads a document's images from its working folder by
// "<key>/<asset name>", the slash sent plain or as "%2F". Only the path of the address counts. A path that
// is not exactly a document key and an asset name is answered 404 at once, without touching the disk, so
// nothing but a file in a working folder's "assets" can be reached, whatever the path's encoding; a valid
// path is read on the worker pool. Every answer carries "Access-Control-Allow-Origin: *" and nothing in
// its body but the image: no message reaches the page.

#include "framework/app_handle.h"
#include "framework/uri_scheme.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::document::protocol {

// A checked image path.
struct AssetPath {
    std::string key;
    std::string name;
};

// The request path (the part before any query) percent-decoded, read as UTF-8 with ill-formed sequences
// replaced, with its leading slashes removed: exactly one document key, one "/" and one asset name, or
// nullopt.
std::optional<AssetPath> parse_asset_path(std::string_view path);

// Usable as the scheme's handler: answers 404 at once for a path that does not parse, and otherwise reads
// the image on the worker pool and answers from there.
void handle_asset_request(framework::SchemeContext const& context, framework::SchemeRequest request, framework::SchemeResponder responder);

// The largest image answered: the whole file is held in memory while it is sent.
inline constexpr std::uint64_t max_image_size = std::uint64_t(256) << 20;

// Answers 200 with the file "assets/<name>" of the key's working folder; 404 when there is no such folder
// or the name is not a regular file there that can be read (a symbolic link or a special file is not
// followed or opened for reading), or it is larger than `max_image_size` (refused before it is read);
// 500 when the application data directory cannot be located.
void handle_asset_request_blocking(framework::AppHandle const& app, AssetPath const& asset, framework::SchemeResponder responder);

// The status, the one header "Access-Control-Allow-Origin: *" and no body.
framework::SchemeResponse empty_response(int status);

// By the text after the last "." of the name, compared exactly; "application/octet-stream" otherwise.
std::string_view mime_type_for(std::string_view name);

}
