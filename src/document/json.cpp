/*
 * A strict JSON reader that walks one text with an index and a remaining depth, and a writer of
 * JSON strings. Reader methods skip whitespace, look at the next byte and read one value; objects
 * and arrays are read through MapAccess and SeqAccess, which rely on next_item to handle commas,
 * closing brackets and trailing commas. A failure is an Error with a message and an optional
 * offset: placed fills in the current index, and describe turns the offset into a line and a
 * column. The messages use fixed wordings ("invalid type: …, expected …"), and the unexpected_*
 * helpers render the value that was found. ignore_value skips a value of any depth without
 * recursion.
 */
#include "src/document/json.h"

#include "framework/hex.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vellora::document::json {

// One parsed number: kind tells which of the three values holds it, and the other two stay zero.
struct Reader::Number {
    enum class Kind { Unsigned, Negative, Float };
    Kind kind;
    std::uint64_t unsigned_value { 0 };
    std::int64_t negative_value { 0 };
    double float_value { 0 };

    // Renders the number as error messages quote it, for example "integer `42`", "integer `-7`" or
    // the float layout of unexpected_float.
    std::string unexpected() const {
        switch (kind) {
        case Kind::Unsigned:
            return "integer `" + std::to_string(unsigned_value) + "`";
        case Kind::Negative:
            return "integer `" + std::to_string(negative_value) + "`";
        case Kind::Float:
            break;
        }
        return unexpected_float(float_value);
    }
};

static bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its range. For U+00E9, 0xE9 is below
// 0x800: 0xC0 | (0xE9 >> 6) gives 0xC3 and 0x80 | (0xE9 & 0x3F) gives 0xA9. parse_string_body
// passes it values up to U+10FFFF.
void append_code_point(std::string& out, unsigned code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The error carries no offset; callers pass it through placed so that it points at the reader's
// current index.
static std::unexpected<Error> invalid_value(std::string unexpected, std::string_view expecting) {
    return fault(Error { "invalid value: " + unexpected + ", expected " + std::string(expecting), std::nullopt });
}

// Like the other builders, these leave the offset empty, and describe then reports the reader's
// index at the time of the call.
Error missing_field(std::string_view name) {
    return Error { "missing field `" + std::string(name) + "`", std::nullopt };
}

Error duplicate_field(std::string_view name) {
    return Error { "duplicate field `" + std::string(name) + "`", std::nullopt };
}

Error invalid_length(std::size_t length, std::string_view expecting) {
    return Error { "invalid length " + std::to_string(length) + ", expected " + std::string(expecting), std::nullopt };
}

std::string unexpected_string(std::string_view text) {
    // Quoted with the escapes of a debug rendering: \t \r \n \\ \" \0, other control characters as \u{…}.
    std::string out = "string \"";
    for (char const c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\0': out += "\\0"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string unexpected_float(double value) {
    // The shortest digits that read back as the value, laid out as the stored documents' readers lay them
    // out: positional up to 16 digits before the point ("1.0", "0.001", "12340000000.0"), otherwise
    // scientific without a plus sign ("1e300", "1.8446744073709552e19").
    std::string out = "floating point `";
    if (std::signbit(value))
        out += '-';
    value = std::fabs(value);
    if (value == 0) {
        out += "0.0`";
        return out;
    }
    char buffer[64];
    // Scientific notation gives the shortest digits that read back as the value, for example
    // "1.234e+10"; the digits without the point and the exponent then decide the layout.
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view const scientific(buffer, error == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    auto const e = scientific.find('e');
    std::string digits;
    for (char const c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    // A '+' after the 'e' is skipped, since from_chars takes a '-' but no '+'; "e-03" reads as -3.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(), exponent);
    int const length = static_cast<int>(digits.size());
    int const point = exponent + 1;  // digits before the decimal point
    int const k = point - length;
    // For example, 12340000000 gives digits "1234" and exponent 10, so point is 11 and k is 7, and
    // the output is "1234" with seven zeros and ".0". For 1.5, point is 1 and k is -1, so the next
    // branch gives "1.5".
    if (k >= 0 && point <= 16) {
        out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (length == 1) {
        out += digits + "e" + std::to_string(point - 1);
    } else {
        out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
    }
    out += '`';
    return out;
}

std::string Reader::describe(Error const& error) const {
    std::size_t const offset = std::min(error.offset.value_or(m_index), m_text.size());
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (m_text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return error.code + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Answers the next byte that is not one of the four JSON whitespace bytes, without consuming it;
// at the end of the text it answers nothing, with the index left at the end.
std::optional<unsigned char> Reader::parse_whitespace() {
    while (m_index < m_text.size()) {
        unsigned char const c = static_cast<unsigned char>(m_text[m_index]);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
        ++m_index;
    }
    return std::nullopt;
}

// An offset that is already set is kept, so an error keeps the first place it was given.
Error Reader::placed(Error error) const {
    if (!error.offset)
        error.offset = m_index;
    return error;
}

// The count goes down before the check, so a starting value of N allows N − 1 containers open at
// once; in ignore_value each successful enter is matched by a leave when its container closes.
Expected<void> Reader::enter() {
    if (--m_remaining_depth == 0)
        return fault(peek_error("recursion limit exceeded"));
    return {};
}

// Bytes are compared one by one, and a mismatched byte is consumed as well, so "nul" fails at the
// end of the text and "nulx" fails after the 'x'.
Expected<void> Reader::parse_ident(std::string_view rest) {
    for (char const expected : rest) {
        if (m_index >= m_text.size())
            return fault(error("EOF while parsing a value"));
        if (m_text[m_index++] != expected)
            return fault(error("expected ident"));
    }
    return {};
}

// Fewer than four bytes left moves the index to the end, so the error points at the end of the
// text. A non-hexadecimal byte fails as soon as it is read; otherwise the result is in 0 to
// 0xFFFF.
Expected<unsigned> Reader::decode_hex_escape() {
    if (m_index + 4 > m_text.size()) {
        m_index = m_text.size();
        return fault(error("EOF while parsing a string"));
    }
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        int const digit = framework::hex_value(static_cast<unsigned char>(m_text[m_index++]));
        if (digit < 0)
            return fault(error("invalid escape"));
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// After the opening quotation mark: the string's text with its escapes decoded.
Expected<std::string> Reader::parse_string_body() {
    std::string out;
    while (true) {
        // Runs of ordinary bytes are copied with one append. The scan stops at a quotation mark, a
        // backslash or a control byte, and bytes from 0x80 up pass through without any check.
        std::size_t const start = m_index;
        while (m_index < m_text.size()) {
            unsigned char const c = static_cast<unsigned char>(m_text[m_index]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_index;
        }
        out.append(m_text.substr(start, m_index - start));
        if (m_index >= m_text.size())
            return fault(error("EOF while parsing a string"));
        unsigned char const c = static_cast<unsigned char>(m_text[m_index++]);
        if (c == '"')
            return out;
        if (c != '\\')
            return fault(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (m_index >= m_text.size())
            return fault(error("EOF while parsing a string"));
        switch (m_text[m_index++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned const first = VELLORA_JSON_TRY(decode_hex_escape());
            // A trailing surrogate on its own is refused; a value outside the surrogate ranges is
            // encoded at once.
            if (first >= 0xDC00 && first <= 0xDFFF)
                return fault(error("lone leading surrogate in hex escape"));
            if (first < 0xD800 || first > 0xDBFF) {
                append_code_point(out, first);
                break;
            }
            // A leading surrogate: a trailing one must follow as a second escape.
            if (m_index >= m_text.size())
                return fault(error("EOF while parsing a string"));
            if (m_text[m_index++] != '\\')
                return fault(error("unexpected end of hex escape"));
            if (m_index >= m_text.size())
                return fault(error("EOF while parsing a string"));
            if (m_text[m_index++] != 'u')
                return fault(error("unexpected end of hex escape"));
            unsigned const second = VELLORA_JSON_TRY(decode_hex_escape());
            if (second < 0xDC00 || second > 0xDFFF)
                return fault(error("lone leading surrogate in hex escape"));
            append_code_point(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
            break;
        }
        default:
            return fault(error("invalid escape"));
        }
    }
}

// A number, its sign already consumed. Integers that fit are kept exactly; fractions, exponents, -0 and
// integers too large for 64 bits become floating point.
Expected<Reader::Number> Reader::parse_number(bool positive) {
    std::size_t const start = m_index;
    if (m_index >= m_text.size())
        return fault(error("EOF while parsing a value"));
    unsigned char const first = static_cast<unsigned char>(m_text[m_index++]);
    if (!is_digit(first))
        return fault(error("invalid number"));
    bool overflow = false;
    std::uint64_t significand = first - '0';
    // A leading zero may not be followed by another digit, so "01" fails while "0" and "0.5" pass.
    if (first == '0') {
        if (m_index < m_text.size() && is_digit(static_cast<unsigned char>(m_text[m_index])))
            return fault(peek_error("invalid number"));
    } else {
        while (m_index < m_text.size() && is_digit(static_cast<unsigned char>(m_text[m_index]))) {
            unsigned const digit = static_cast<unsigned char>(m_text[m_index]) - '0';
            // This test asks whether significand * 10 + digit would pass UINT64_MAX. After an
            // overflow the digits are still consumed, but the significand stops growing; the value
            // is then read again from the text as a double. For example, 18446744073709551616
            // overflows at its last digit and becomes 1.8446744073709552e19.
            if (significand > (UINT64_MAX - digit) / 10)
                overflow = true;
            else
                significand = significand * 10 + digit;
            ++m_index;
        }
    }
    bool is_float = overflow;
    // A point must be followed by at least one digit, so "1." and "1.e5" fail.
    if (m_index < m_text.size() && m_text[m_index] == '.') {
        is_float = true;
        ++m_index;
        if (m_index >= m_text.size())
            return fault(peek_error("EOF while parsing a value"));
        if (!is_digit(static_cast<unsigned char>(m_text[m_index])))
            return fault(peek_error("invalid number"));
        while (m_index < m_text.size() && is_digit(static_cast<unsigned char>(m_text[m_index])))
            ++m_index;
    }
    bool negative_exponent = false;
    if (m_index < m_text.size() && (m_text[m_index] == 'e' || m_text[m_index] == 'E')) {
        is_float = true;
        ++m_index;
        if (m_index < m_text.size() && (m_text[m_index] == '+' || m_text[m_index] == '-'))
            negative_exponent = m_text[m_index++] == '-';
        if (m_index >= m_text.size())
            return fault(error("EOF while parsing a value"));
        if (!is_digit(static_cast<unsigned char>(m_text[m_index++])))
            return fault(error("invalid number"));
        while (m_index < m_text.size() && is_digit(static_cast<unsigned char>(m_text[m_index])))
            ++m_index;
    }
    Number number { Number::Kind::Float };
    if (!is_float) {
        if (positive) {
            number.kind = Number::Kind::Unsigned;
            number.unsigned_value = significand;
            return number;
        }
        // A negative integer fits when its magnitude is at most 2^63: -9223372036854775808 becomes
        // Negative through unsigned wrap-around, -9223372036854775809 becomes a float, and -0 is
        // left for the float path, which gives -0.0.
        if (significand != 0 && significand <= (std::uint64_t(1) << 63)) {
            number.kind = Number::Kind::Negative;
            number.negative_value = static_cast<std::int64_t>(0 - significand);
            return number;
        }
    }
    // The digits are read again from start, which lies after any '-', so the magnitude is always
    // positive and the sign is applied afterwards.
    std::string_view const digits = m_text.substr(start, m_index - start);
    double magnitude = 0;
    auto const [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    (void)end;
    // A value out of range is read as zero when its exponent is negative, so 1e-400 becomes 0.0,
    // while 1e400 fails.
    if (status == std::errc::result_out_of_range) {
        if (!negative_exponent)
            return fault(error("number out of range"));
        magnitude = 0;
    }
    number.float_value = positive ? magnitude : -magnitude;
    return number;
}

// The offending value is read so that the message can name it: reading 42 where a string is
// expected gives "invalid type: integer `42`, expected a string", placed after the value. If
// reading that value fails, its own error is answered instead. Arrays and objects are not read;
// they are named only as sequence or map.
Error Reader::invalid_type(std::string_view expecting) {
    auto const expected = [&](std::string unexpected) {
        return placed(Error { "invalid type: " + unexpected + ", expected " + std::string(expecting), std::nullopt });
    };
    auto const peek = parse_whitespace();
    switch (peek.value_or('\0')) {
    case 'n':
        eat_char();
        if (auto ident = parse_ident("ull"); !ident)
            return ident.error();
        return expected("null");
    case 't':
        eat_char();
        if (auto ident = parse_ident("rue"); !ident)
            return ident.error();
        return expected("boolean `true`");
    case 'f':
        eat_char();
        if (auto ident = parse_ident("alse"); !ident)
            return ident.error();
        return expected("boolean `false`");
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        bool const positive = *peek != '-';
        if (!positive)
            eat_char();
        auto number = parse_number(positive);
        if (!number)
            return number.error();
        return expected(number->unexpected());
    }
    case '"': {
        eat_char();
        auto text = parse_string_body();
        if (!text)
            return text.error();
        return expected(unexpected_string(*text));
    }
    case '[':
        return expected("sequence");
    case '{':
        return expected("map");
    default:
        return peek_error("expected value");
    }
}

Expected<std::string> Reader::read_string() {
    auto const peek = parse_whitespace();
    if (!peek)
        return fault(peek_error("EOF while parsing a value"));
    if (*peek != '"')
        return fault(invalid_type("a string"));
    eat_char();
    return parse_string_body();
}

// When the next byte is not 'n', the answer is false and nothing is consumed, so the caller can go
// on to read another type.
Expected<bool> Reader::read_null() {
    if (parse_whitespace() != 'n')
        return false;
    eat_char();
    VELLORA_JSON_TRY(parse_ident("ull"));
    return true;
}

Expected<std::optional<std::string>> Reader::read_optional_string() {
    if (VELLORA_JSON_TRY(read_null()))
        return std::nullopt;
    return read_string();
}

// With max 255, "300" gives "invalid value: integer `300`", "-1" gives "invalid value: integer
// `-1`", and "1.0" or "-0" give "invalid type: floating point `1.0`" or "`-0.0`".
Expected<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expecting) {
    auto const peek = parse_whitespace();
    if (!peek)
        return fault(peek_error("EOF while parsing a value"));
    if (*peek != '-' && !is_digit(*peek))
        return fault(invalid_type(expecting));
    bool const positive = *peek != '-';
    if (!positive)
        eat_char();
    Number const number = VELLORA_JSON_TRY(parse_number(positive));
    switch (number.kind) {
    case Number::Kind::Unsigned:
        if (number.unsigned_value <= max)
            return number.unsigned_value;
        return fault(placed(invalid_value(number.unexpected(), expecting).error()));
    case Number::Kind::Negative:
        return fault(placed(invalid_value(number.unexpected(), expecting).error()));
    case Number::Kind::Float:
        break;
    }
    return fault(placed(Error { "invalid type: " + number.unexpected() + ", expected " + std::string(expecting), std::nullopt }));
}

// first belongs to the caller and is cleared at the first item. The answer is false at the closing
// byte, which is left unconsumed. The answer is true when an item follows, after any comma before
// it has been consumed. In "[1,]" the comma is eaten and the ']' after it is reported as a
// trailing comma.
Expected<bool> Reader::next_item(bool& first, char close) {
    auto peek = parse_whitespace();
    bool const in_list = close == ']';
    if (!peek)
        return fault(peek_error(in_list ? "EOF while parsing a list" : "EOF while parsing an object"));
    if (*peek == close)
        return false;
    if (first) {
        first = false;
    } else if (*peek == ',') {
        eat_char();
        peek = parse_whitespace();
    } else {
        return fault(peek_error(in_list ? "expected `,` or `]`" : "expected `,` or `}`"));
    }
    if (!peek)
        return fault(peek_error("EOF while parsing a value"));
    if (*peek == close)
        return fault(peek_error("trailing comma"));
    return true;
}

// Object keys must be strings; their escapes are decoded like any other string.
Expected<std::string> Reader::parse_key() {
    if (parse_whitespace() != '"')
        return fault(peek_error("key must be a string"));
    eat_char();
    return parse_string_body();
}

Expected<void> Reader::parse_object_colon() {
    auto const peek = parse_whitespace();
    if (!peek)
        return fault(peek_error("EOF while parsing an object"));
    if (*peek != ':')
        return fault(peek_error("expected `:`"));
    eat_char();
    return {};
}

Expected<void> Reader::ignore_value() {
    // The containers still open, innermost last. Kept here rather than on the call stack, so that only
    // the depth limit bounds how deep a skipped value may go.
    std::string open;
    // Each pass reads one scalar, or opens one container, and then closes every container that
    // ends right there.
    while (true) {
        auto const peek = parse_whitespace();
        if (!peek)
            return fault(peek_error("EOF while parsing a value"));
        // After a scalar, the next item of the enclosing container needs a comma before it.
        bool first = false;
        switch (*peek) {
        case 'n':
            eat_char();
            VELLORA_JSON_TRY(parse_ident("ull"));
            break;
        case 't':
            eat_char();
            VELLORA_JSON_TRY(parse_ident("rue"));
            break;
        case 'f':
            eat_char();
            VELLORA_JSON_TRY(parse_ident("alse"));
            break;
        case '-':
            eat_char();
            VELLORA_JSON_TRY(parse_number(false));
            break;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            VELLORA_JSON_TRY(parse_number(true));
            break;
        case '"':
            eat_char();
            VELLORA_JSON_TRY(parse_string_body());
            break;
        case '[':
        case '{':
            VELLORA_JSON_TRY(enter());
            eat_char();
            open += static_cast<char>(*peek == '[' ? ']' : '}');
            // The first item of a newly opened container needs no comma.
            first = true;
            break;
        default:
            return fault(peek_error("expected value"));
        }
        // Close what ends here; stop before the next element or member of the innermost container.
        while (!open.empty()) {
            char const close = open.back();
            // Inside an object, the key and the colon are consumed here, so the next pass reads
            // the member's value. For {"a":[1]}: '{' opens and "a": is read, '[' opens, 1 is read,
            // then ']' and '}' both close in the inner loop and the skip ends.
            if (VELLORA_JSON_TRY(next_item(first, close))) {
                if (close == '}') {
                    VELLORA_JSON_TRY(parse_key());
                    VELLORA_JSON_TRY(parse_object_colon());
                }
                break;
            }
            // This consumes the closing bracket and restores the depth; the parent's next item
            // then needs a comma.
            eat_char();
            open.pop_back();
            leave();
            first = false;
        }
        if (open.empty())
            return {};
    }
}

// Any byte other than whitespace after the value fails.
Expected<void> Reader::end() {
    if (parse_whitespace())
        return fault(peek_error("trailing characters"));
    return {};
}

// Only the closing brace may follow the last member that was read; a comma there is reported as a
// trailing comma.
Expected<void> Reader::end_map() {
    auto const peek = parse_whitespace();
    if (!peek)
        return fault(peek_error("EOF while parsing an object"));
    if (*peek == '}') {
        eat_char();
        return {};
    }
    if (*peek == ',')
        return fault(peek_error("trailing comma"));
    return fault(peek_error("trailing characters"));
}

Expected<void> Reader::end_seq() {
    auto const peek = parse_whitespace();
    if (!peek)
        return fault(peek_error("EOF while parsing a list"));
    if (*peek == ']') {
        eat_char();
        return {};
    }
    // A comma followed by ']' is a trailing comma; a comma followed by anything else counts as
    // trailing characters.
    if (*peek == ',') {
        eat_char();
        if (parse_whitespace() == ']')
            return fault(peek_error("trailing comma"));
    }
    return fault(peek_error("trailing characters"));
}

// At the closing brace the answer is empty and the brace is left unconsumed; otherwise the key is
// read, along with the comma before it when one is needed.
Expected<std::optional<std::string>> MapAccess::next_key() {
    if (!VELLORA_JSON_TRY(m_reader.next_item(m_first, '}')))
        return std::nullopt;
    return m_reader.parse_key();
}

// Only the colon is consumed here; the caller then reads the value itself.
Expected<void> MapAccess::next_value() {
    return m_reader.parse_object_colon();
}

Expected<bool> SeqAccess::next_element() {
    return m_reader.next_item(m_first, ']');
}

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

}
