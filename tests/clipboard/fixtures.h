#pragma once

// Small pictures for the clipboard tests, written by gdk-pixbuf's own savers.

#include <string>
#include <string_view>

namespace vellora::clipboard::testing {

// 2 × 2 RGBA: opaque red, transparent, opaque blue, half-transparent green.
std::string const& sample_rgba();

// The sample written by the saver `type` ("png", "tiff", …), `alpha` false writing it without alpha.
std::string encode_sample(char const* type, bool alpha = true);

// A 2 × 2 GIF: red, transparent; transparent, red.
inline constexpr std::string_view gif_sample {
    "\x47\x49\x46\x38\x39\x61\x02\x00\x02\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff\x21\xf9\x04\x01\x00\x00\x01\x00\x2c\x00\x00\x00\x00"
    "\x02\x00\x02\x00\x00\x02\x04\x04\xc3\x10\x05\x00\x3b",
    45
};

inline constexpr std::string_view svg_sample = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"><rect width="2" height="2" fill="red"/></svg>)";

}
