#include "framework/uri_scheme.h"

#include "framework/hex.h"

namespace vellora::framework {

// Turns each "%XY" with two hex digits into one byte, so "a%2Fb" gives "a/b". A malformed escape
// such as "%zz" or a trailing "%4" is copied as it stands.
std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int const high = hex_value(static_cast<unsigned char>(text[i + 1]));
            int const low = hex_value(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

}
