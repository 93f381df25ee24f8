/*
 * Implements header lookup and the strict reading of command arguments. Arguments::lookup checks
 * that the body is a JSON object and finds the key, then a convert specialisation checks the
 * value's JSON type and builds the C++ value. Every failure goes through invalid_argument_message,
 * with json_type_name naming what was actually sent. The header's required, optional and parsed
 * templates decide what an absent key means, so lookup reports absence as a null pointer rather
 * than an error.
 */
#include "framework/ipc.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vellora::framework {

// Lengths must match too, because ranges::equal over two ranges compares sizes. Each char is cast
// to unsigned char first, since tolower of a negative value other than EOF is undefined.
static bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Headers are scanned in the order received, so with duplicate names the first one's value wins.
// No match gives nullopt rather than an empty value.
std::optional<std::string_view> find_header(Headers const& headers, std::string_view name) {
    for (auto const& [header, value] : headers)
        if (equal_ignoring_case(header, name))
            return value;
    return std::nullopt;
}

std::string invalid_argument_message(std::string_view command, std::string_view key, std::string_view reason) {
    return "Invalid argument `" + std::string(key) + "` of command `" + std::string(command) + "`: " + std::string(reason);
}

// Signed and unsigned integers share one name, so a message does not depend on how the parser
// stored a number. Binary and discarded values leave the switch and get the generic name.
std::string_view json_type_name(Json const& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return "an unreadable value";
}

std::string Arguments::missing_reason(std::string_view key) {
    return "the command is missing the required key `" + std::string(key) + "`.";
}

// Only the body's shape is an error here. A missing key gives a null pointer, and the caller
// decides whether absence is allowed.
Result<Json const*> Arguments::lookup(std::string_view key) const {
    if (std::holds_alternative<RawBytes>(m_body))
        return failure(invalid_argument_message(m_command, key, "the arguments were sent as raw bytes, not as a JSON object."));
    auto const& json = std::get<Json>(m_body);
    if (!json.is_object())
        return failure(invalid_argument_message(m_command, key, "the arguments are " + std::string(json_type_name(json)) + ", not a JSON object."));
    auto const found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

static std::string mismatch(std::string_view expected, Json const& value) {
    return "expected " + std::string(expected) + ", got " + std::string(json_type_name(value)) + ".";
}

template<>
Result<std::string> Arguments::convert<std::string>(std::string_view key, Json const& value) const {
    if (!value.is_string())
        return failure(invalid_argument_message(m_command, key, mismatch("a string", value)));
    return value.get<std::string>();
}

template<>
Result<bool> Arguments::convert<bool>(std::string_view key, Json const& value) const {
    if (!value.is_boolean())
        return failure(invalid_argument_message(m_command, key, mismatch("a boolean", value)));
    return value.get<bool>();
}

template<>
Result<std::int64_t> Arguments::convert<std::int64_t>(std::string_view key, Json const& value) const {
    // An unsigned JSON number counts as an integer too (nlohmann's is_number_integer), so test it first.
    if (value.is_number_unsigned()) {
        // An unsigned value is accepted only up to the int64 maximum: 9223372036854775807
        // converts, while 9223372036854775808 falls through to the failure. Floating numbers such
        // as 1.0 fail as well.
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return failure(invalid_argument_message(m_command, key, mismatch("an integer", value)));
}

template<>
Result<std::uint64_t> Arguments::convert<std::uint64_t>(std::string_view key, Json const& value) const {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // A negative integer such as -1 fails instead of wrapping to a huge unsigned value.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return failure(invalid_argument_message(m_command, key, mismatch("an unsigned integer", value)));
}

template<>
Result<double> Arguments::convert<double>(std::string_view key, Json const& value) const {
    // Integers of either kind pass too and are converted, so 3 reads as 3.0. Integers beyond 2^53
    // may lose precision.
    if (!value.is_number())
        return failure(invalid_argument_message(m_command, key, mismatch("a number", value)));
    return value.get<double>();
}

template<>
Result<std::vector<std::string>> Arguments::convert<std::vector<std::string>>(std::string_view key, Json const& value) const {
    if (!value.is_array())
        return failure(invalid_argument_message(m_command, key, mismatch("an array of strings", value)));
    std::vector<std::string> texts;
    // The first element that is not a string fails the whole argument, so no partial list is
    // returned. An empty array gives an empty vector.
    for (auto const& element : value) {
        if (!element.is_string())
            return failure(invalid_argument_message(m_command, key, "expected an array of strings, got an element that is " + std::string(json_type_name(element)) + "."));
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

template<>
Result<Json> Arguments::convert<Json>(std::string_view, Json const& value) const {
    // The value passes unchanged, null included, which is why required<Json> accepts null.
    return value;
}

}
