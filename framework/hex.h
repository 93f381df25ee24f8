#pragma once

// Hexadecimal digits, as the readers of escapes need them: percent-encoding in URIs, "\u" escapes in JSON.

namespace vellora::framework {

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}
