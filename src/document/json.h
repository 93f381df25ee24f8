#pragma once

// The strict JSON reader and the compact writer of document records (manifest, share and source records).
//
// The reader walks the text once, the way a typed deserializer does: a record reader asks for the value
// it expects next (a string, an unsigned integer, a record in object or array form), and every fault is
// described as the stored documents' readers have always described it ("missing field `app`",
// "duplicate field `share`", "invalid type: string \"x\", expected u32", "trailing characters"), ending
// " at line L column C". Members with unknown keys are skipped with their values. Nesting deeper than
// `max_depth` fails ("recursion limit exceeded") instead of exhausting the stack or memory: the skipper
// keeps its own stack of open containers, bounded by the same limit.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::document::json {

// A fault of the reader. Syntax faults know their place when they are made; faults found by a record
// reader (a missing or repeated field, a short array) are placed when the record's reader has finished,
// at the end of the record, like the readers whose messages these are.
struct Error {
    std::string code;
    std::optional<std::size_t> offset;  // the byte offset the position is counted up to
};

template<typename T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fault(Error error) { return std::unexpected<Error>(std::move(error)); }

// Unwraps an Expected or returns its fault from the enclosing function, as VELLORA_TRY does for messages.
#define VELLORA_JSON_TRY(expression)                                                          \
    __extension__({                                                                           \
        auto&& vellora_json_try_result_ = (expression);                                       \
        if (!vellora_json_try_result_)                                                        \
            return ::vellora::document::json::fault(std::move(vellora_json_try_result_).error()); \
        std::move(vellora_json_try_result_).value();                                          \
    })

// Appends a code point's UTF-8 bytes; a lone surrogate takes the three-byte form.
void append_code_point(std::string& out, unsigned code_point);

Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error invalid_length(std::size_t length, std::string_view expecting);

// How a found value is named in a wrong-type message: "string \"x\"" and "floating point `1.0`".
std::string unexpected_string(std::string_view text);
std::string unexpected_float(double value);

class Reader {
public:
    static constexpr int max_depth = 128;

    explicit Reader(std::string_view text)
        : m_text(text) { }

    // "<code> at line L column C", the line and column counted from 1 (a column of 0 before the first byte).
    std::string describe(Error const& error) const;

    // Skips white space (space, tab, line feed, carriage return) and answers the next byte, if any.
    std::optional<unsigned char> parse_whitespace();
    void eat_char() { ++m_index; }

    // A fault placed after the last byte read, or at the next byte.
    Error error(std::string code) const { return Error { std::move(code), m_index }; }
    Error peek_error(std::string code) const { return Error { std::move(code), std::min(m_text.size(), m_index + 1) }; }
    Error placed(Error error) const;

    // The value kinds a record reader asks for. Each fails with a wrong-type message naming `expecting`.
    Expected<std::string> read_string();
    Expected<std::optional<std::string>> read_optional_string();
    Expected<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expecting);
    // Consumes a `null` and answers true; answers false, consuming nothing, before any other value.
    Expected<bool> read_null();
    Expected<void> ignore_value();
    // Only white space may follow the value.
    Expected<void> end();

    // Reads a record given as an object or as an array of its fields. `visit_map` receives a MapAccess,
    // `visit_seq` a SeqAccess; any other value is refused as "invalid type: …, expected <expecting>".
    template<typename T, typename VisitMap, typename VisitSeq>
    Expected<T> read_struct(std::string_view expecting, VisitMap&& visit_map, VisitSeq&& visit_seq);

    // The wrong-type fault for the value ahead, which is consumed when it is a scalar.
    Error invalid_type(std::string_view expecting);

private:
    friend class MapAccess;
    friend class SeqAccess;

    struct Number;
    Expected<Number> parse_number(bool positive);
    Expected<std::string> parse_string_body();
    Expected<void> parse_ident(std::string_view rest);
    Expected<unsigned> decode_hex_escape();
    Expected<void> enter();
    void leave() { ++m_remaining_depth; }
    Expected<void> end_map();
    Expected<void> end_seq();
    // Before the next element or member of a container that closes with `close`: false at the closing
    // bracket (left unread), true when an item follows (the reader stands before it).
    Expected<bool> next_item(bool& first, char close);
    Expected<std::string> parse_key();
    Expected<void> parse_object_colon();

    std::string_view m_text;
    std::size_t m_index { 0 };
    int m_remaining_depth { max_depth };
};

// The members of an object, one key after another.
class MapAccess {
public:
    explicit MapAccess(Reader& reader)
        : m_reader(reader) { }
    // The next key, or nullopt at the closing brace (which is left for the record's reader).
    Expected<std::optional<std::string>> next_key();
    // Reads the ":" before a member's value.
    Expected<void> next_value();

private:
    Reader& m_reader;
    bool m_first { true };
};

// The elements of an array, one after another.
class SeqAccess {
public:
    explicit SeqAccess(Reader& reader)
        : m_reader(reader) { }
    // True when an element follows (the reader stands before it); false at the closing bracket.
    Expected<bool> next_element();

private:
    Reader& m_reader;
    bool m_first { true };
};

template<typename T, typename VisitMap, typename VisitSeq>
Expected<T> Reader::read_struct(std::string_view expecting, VisitMap&& visit_map, VisitSeq&& visit_seq) {
    auto const peek = parse_whitespace();
    if (!peek)
        return fault(peek_error("EOF while parsing a value"));
    if (*peek != '{' && *peek != '[')
        return fault(invalid_type(expecting));
    if (auto entered = enter(); !entered)
        return fault(std::move(entered.error()));
    eat_char();
    Expected<T> value = *peek == '{' ? visit_map(MapAccess(*this)) : visit_seq(SeqAccess(*this));
    leave();
    // The closing bracket is read even when the record failed, and the record's own fault wins.
    auto const ended = *peek == '{' ? end_map() : end_seq();
    if (!value)
        return fault(placed(std::move(value.error())));
    if (!ended)
        return fault(ended.error());
    return value;
}

// Appends the text as a JSON string: the quotation mark and the backslash escaped, 0x08, 0x09, 0x0A, 0x0C
// and 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx (lower-case hex), everything else unchanged.
void write_string(std::string& out, std::string_view text);

}
