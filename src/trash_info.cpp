/*
 * Parses the freedesktop.org trash info files, and compares path texts. parse_trash_info scans the
 * text line by line. It keeps the first Path and DeletionDate of the leading "[Trash Info]" group,
 * percent-decodes the path, and hands the raw date to parse_deletion_date. That function checks
 * the fixed character layout, reads each field with digits and turns the fields into seconds
 * through std::mktime. same_path splits both texts into components with components and compares
 * the two lists.
 */
#include "src/trash_info.h"

#include "framework/uri_scheme.h"

#include <cerrno>
#include <ctime>
#include <vector>

namespace vellora::trash {

// The number made of `count` digits at `at`, or none.
static std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // Fewer than `count` characters left after `at` gives none, so the loop never indexes past the
    // end.
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // The digits build up from left to right: "2004" gives 2, then 20, then 200, then 2004.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<std::int64_t> parse_deletion_date(std::string_view text) {
    // "YYYY-MM-DDThh:mm:ss" is what every trasher writes; the specification's own example uses the
    // basic form of the date, "YYYYMMDDThh:mm:ss".
    bool const extended = text.size() == 19;
    // Nineteen characters mean the extended form and seventeen the basic one. Any other length is
    // refused before any character is indexed.
    if (!extended && text.size() != 17)
        return std::nullopt;
    // The time starts after the 'T': at 11 in "2004-08-31T22:32:08" and at 9 in
    // "20040831T22:32:08". The 'T' and both colons are checked relative to that start.
    std::size_t const time_at = extended ? 11 : 9;
    if (extended && (text[4] != '-' || text[7] != '-'))
        return std::nullopt;
    if (text[time_at - 1] != 'T' || text[time_at + 2] != ':' || text[time_at + 5] != ':')
        return std::nullopt;
    auto const year = digits(text, 0, 4);
    auto const month = digits(text, extended ? 5 : 4, 2);
    auto const day = digits(text, extended ? 8 : 6, 2);
    auto const hour = digits(text, time_at, 2);
    auto const minute = digits(text, time_at + 3, 2);
    auto const second = digits(text, time_at + 6, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // Days up to 31 pass for any month, and std::mktime normalizes what does not fit, so
    // "2004-02-30" reads as 1 March. A second of 60 is let through in the same way.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::tm local {};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = *hour;
    local.tm_min = *minute;
    local.tm_sec = *second;
    // A negative value lets std::mktime decide whether daylight saving applies at that local time.
    local.tm_isdst = -1;
    // A result of -1 is also a real time, one second before 1970 in UTC. Only errno set by mktime
    // therefore marks a failure.
    errno = 0;
    std::time_t const seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

static std::string_view trimmed(std::string_view text) {
    auto const is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<TrashInfo> parse_trash_info(std::string_view text) {
    std::optional<std::string> path;
    std::optional<std::string> date;
    bool in_group = false;
    bool seen_group = false;
    while (!text.empty()) {
        auto const end = text.find('\n');
        // Trimming drops a trailing '\r', so files with CRLF line ends read the same. substr with
        // npos takes the rest of the text for the last line.
        auto const line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only the first group counts, and it must be the trash group.
            if (seen_group)
                break;
            if (line != "[Trash Info]")
                return std::nullopt;
            in_group = seen_group = true;
            continue;
        }
        // A key line before any group makes the whole file unreadable; only blank lines and
        // comments may come first.
        if (!in_group)
            return std::nullopt;
        auto const equals = line.find('=');
        // A line in the group without '=' is skipped rather than refused.
        if (equals == std::string_view::npos)
            continue;
        auto const key = trimmed(line.substr(0, equals));
        auto const value = trimmed(line.substr(equals + 1));
        // The first occurrence of a key wins.
        if (key == "Path" && !path)
            path = framework::percent_decode(value);
        else if (key == "DeletionDate" && !date)
            date = std::string(value);
    }
    // A Path key with an empty value counts as no path. A missing or unreadable date still yields
    // a TrashInfo, with no deletion time.
    if (!path || path->empty())
        return std::nullopt;
    return TrashInfo { .path = std::move(*path), .deletion_time = date ? parse_deletion_date(*date) : std::nullopt };
}

static std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto const end = path.find_first_of("/\\");
        auto const part = path.substr(0, end);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    }
    return parts;
}

bool same_path(std::string_view left, std::string_view right) {
    // "/a//./b/" and "a\b" both give {"a","b"} and so count as equal; a leading "/" is lost with
    // the empty component. ".." is kept as a component of its own.
    return components(left) == components(right);
}

}
