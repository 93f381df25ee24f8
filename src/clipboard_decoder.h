#pragma once

// The clipboard commands' image decoder: bytes from the page or a stored image, recognised by their
// content and converted to 8-bit RGBA.

#include "framework/result.h"

#include <string>
#include <string_view>

namespace vellora::clipboard {

// A decoded picture: 8-bit RGBA, rows of width × 4 bytes, top row first.
struct Picture {
    int width { 0 };
    int height { 0 };
    std::string rgba;
};

// The largest picture decoded, in pixels: a few bytes of a crafted file must not make the program hold
// gigabytes.
inline constexpr long long max_picture_pixels = 100'000'000;

// Decodes image bytes by their content, never by a name: PNG, JPEG, GIF (its first frame), WebP, BMP, ICO
// and TIFF. Any other format (SVG, HEIC, …), an empty body or broken bytes fail with the decoder's text.
Result<Picture> decode_image(std::string_view bytes);

}
