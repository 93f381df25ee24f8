#pragma once

// The reader of the bin's info files (`info/<name>.trashinfo` of the freedesktop.org Trash layout),
// which other programs write: outside input, read by plain functions without any system call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::trash {

// What one `<name>.trashinfo` file says. `path` is decoded to bytes and still relative when the file
// wrote it so (volume trashes record paths relative to their volume's top folder).
struct TrashInfo {
    std::string path;
    // Seconds since 1970 of the local time written, or none when the date is missing or unreadable.
    std::optional<std::int64_t> deletion_time;
};

// Reads an info file: the group "[Trash Info]" (blank lines and comments may come before it), the
// first `Path` and `DeletionDate` of that group, other keys and groups ignored. None without the group
// or without a `Path`. The path is percent-decoded ("%XX" in either case; a "%" without two hexadecimal
// digits stays as it is).
std::optional<TrashInfo> parse_trash_info(std::string_view text);

// A `DeletionDate` ("2004-08-31T22:32:08", or the basic form "20040831T22:32:08") read as local time.
std::optional<std::int64_t> parse_deletion_date(std::string_view text);

// Whether two path texts name the same path component by component: "/" and "\" both separate, empty
// and "." components count for nothing, letter case counts.
bool same_path(std::string_view left, std::string_view right);

}
