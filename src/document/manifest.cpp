/*
 * Reads and writes a document's manifest and the share and source records it carries. Text goes
 * through json::Reader: each record reader hands read_struct one visitor for the object form and
 * one for the array form, and faults come back as json::Error values that from_json turns into one
 * message with a line and column. The from_value functions read the same records from already
 * parsed JSON, with the same descriptions but no place. The writers emit compact JSON in field
 * order. from_json checks, in turn, the syntax, the end of the text, the format word and the
 * version.
 */
#include "src/document/manifest.h"

#include "src/document/cache.h"
#include "src/document/json.h"

#include <nlohmann/json.hpp>

namespace vellora::document {

namespace fs = std::filesystem;
using json::Expected;
using json::fault;
using json::MapAccess;
using json::Reader;
using json::SeqAccess;

// Reading the records from text. Each reader takes the object form (members in any order, unknown keys
// skipped, repeated keys refused, required fields named when missing, in field order) and the array form
// (fields in field order).

static Expected<Share> read_share(Reader& reader) {
    // The visitors capture `reader` by reference and read values through it while `map` or `seq`
    // steps between members. Any fault they return is placed at the end of the record by
    // read_struct.
    return reader.read_struct<Share>(
        "struct Share",
        [&](MapAccess map) -> Expected<Share> {
            std::optional<std::string> doc_id, path;
            // Doubly optional so that "seen" and "seen as null" differ: `"pageStyle":null` engages
            // the outer optional with an empty inner one, so a second pageStyle member is still
            // refused as a duplicate.
            std::optional<std::optional<std::string>> page_style;
            while (true) {
                // nullopt means the closing brace is next. read_struct, not this loop, consumes
                // it.
                auto const key = VELLORA_JSON_TRY(map.next_key());
                if (!key)
                    break;
                if (*key == "docId") {
                    // The duplicate check comes before the colon and value are read, so the second
                    // member's value is never parsed.
                    if (doc_id)
                        return fault(json::duplicate_field("docId"));
                    VELLORA_JSON_TRY(map.next_value());
                    doc_id = VELLORA_JSON_TRY(reader.read_string());
                } else if (*key == "path") {
                    if (path)
                        return fault(json::duplicate_field("path"));
                    VELLORA_JSON_TRY(map.next_value());
                    path = VELLORA_JSON_TRY(reader.read_string());
                } else if (*key == "pageStyle") {
                    if (page_style)
                        return fault(json::duplicate_field("pageStyle"));
                    VELLORA_JSON_TRY(map.next_value());
                    page_style.emplace(VELLORA_JSON_TRY(reader.read_optional_string()));
                } else {
                    // Unknown keys still need their colon read before ignore_value skips the
                    // value, whatever its kind or depth.
                    VELLORA_JSON_TRY(map.next_value());
                    VELLORA_JSON_TRY(reader.ignore_value());
                }
            }
            // Missing fields are reported in field order, so an object with neither key gives
            // "missing field `docId`".
            if (!doc_id)
                return fault(json::missing_field("docId"));
            if (!path)
                return fault(json::missing_field("path"));
            // value_or(std::nullopt) flattens the two levels: a missing member and a null member
            // both give no page style.
            return Share { std::move(*doc_id), std::move(*path), page_style.value_or(std::nullopt) };
        },
        [&](SeqAccess seq) -> Expected<Share> {
            // Short arrays are described by the number of elements found. For example ["d"] fails
            // at the second next_element with "invalid length 1, expected struct Share with 3
            // elements".
            static constexpr std::string_view expecting = "struct Share with 3 elements";
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(0, expecting));
            std::string doc_id = VELLORA_JSON_TRY(reader.read_string());
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(1, expecting));
            std::string path = VELLORA_JSON_TRY(reader.read_string());
            std::optional<std::string> page_style;
            // The third element is optional, so ["d","p"] is a share without a page style.
            if (VELLORA_JSON_TRY(seq.next_element()))
                page_style = VELLORA_JSON_TRY(reader.read_optional_string());
            return Share { std::move(doc_id), std::move(path), std::move(page_style) };
        });
}

static Expected<Source> read_source(Reader& reader) {
    return reader.read_struct<Source>(
        "struct Source",
        [&](MapAccess map) -> Expected<Source> {
            std::optional<std::string> name;
            std::optional<std::uint64_t> modified;
            while (true) {
                auto const key = VELLORA_JSON_TRY(map.next_key());
                if (!key)
                    break;
                if (*key == "name") {
                    if (name)
                        return fault(json::duplicate_field("name"));
                    VELLORA_JSON_TRY(map.next_value());
                    name = VELLORA_JSON_TRY(reader.read_string());
                } else if (*key == "modified") {
                    if (modified)
                        return fault(json::duplicate_field("modified"));
                    VELLORA_JSON_TRY(map.next_value());
                    // The full unsigned 64-bit range is accepted, matching what Source::serialize
                    // writes with std::to_string.
                    modified = VELLORA_JSON_TRY(reader.read_unsigned(UINT64_MAX, "u64"));
                } else {
                    VELLORA_JSON_TRY(map.next_value());
                    VELLORA_JSON_TRY(reader.ignore_value());
                }
            }
            if (!name)
                return fault(json::missing_field("name"));
            if (!modified)
                return fault(json::missing_field("modified"));
            return Source { std::move(*name), *modified };
        },
        [&](SeqAccess seq) -> Expected<Source> {
            // Unlike Share, both elements are required. [] gives length 0 and ["n"] gives length
            // 1.
            static constexpr std::string_view expecting = "struct Source with 2 elements";
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(0, expecting));
            std::string name = VELLORA_JSON_TRY(reader.read_string());
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(1, expecting));
            std::uint64_t const modified = VELLORA_JSON_TRY(reader.read_unsigned(UINT64_MAX, "u64"));
            return Source { std::move(name), modified };
        });
}

// The `share` member of a manifest: null gives none, anything else must be a share record.
static Expected<std::optional<Share>> read_optional_share(Reader& reader) {
    // read_null consumes a null and answers true. Otherwise nothing has been read and the value
    // must be a share record. For example "share":5 fails with the wrong-type message for "struct
    // Share".
    if (VELLORA_JSON_TRY(reader.read_null()))
        return std::nullopt;
    return VELLORA_JSON_TRY(read_share(reader));
}

static Expected<std::optional<Source>> read_optional_source(Reader& reader) {
    if (VELLORA_JSON_TRY(reader.read_null()))
        return std::nullopt;
    return VELLORA_JSON_TRY(read_source(reader));
}

static Expected<Manifest> read_manifest(Reader& reader) {
    // Bounds `version` to the u32 range in read_unsigned, so the later static_cast<std::uint32_t>
    // keeps the value read.
    static constexpr std::uint64_t u32_max = 0xFFFFFFFF;
    return reader.read_struct<Manifest>(
        "struct Manifest",
        [&](MapAccess map) -> Expected<Manifest> {
            std::optional<std::string> format, app;
            std::optional<std::uint64_t> version;
            // As with pageStyle, the outer optional records that the key was seen, even as null,
            // for the duplicate check.
            std::optional<std::optional<Share>> share;
            std::optional<std::optional<Source>> source;
            std::optional<std::optional<std::string>> view;
            // Each known field: refused when repeated, then its value read into its slot.
            auto const field = [&](auto& slot, std::string_view name, auto read) -> Expected<void> {
                if (slot)
                    return fault(json::duplicate_field(name));
                VELLORA_JSON_TRY(map.next_value());
                slot.emplace(VELLORA_JSON_TRY(read()));
                return {};
            };
            while (true) {
                auto const key = VELLORA_JSON_TRY(map.next_key());
                if (!key)
                    break;
                if (*key == "format")
                    VELLORA_JSON_TRY(field(format, "format", [&] { return reader.read_string(); }));
                else if (*key == "version")
                    VELLORA_JSON_TRY(field(version, "version", [&] { return reader.read_unsigned(u32_max, "u32"); }));
                else if (*key == "app")
                    VELLORA_JSON_TRY(field(app, "app", [&] { return reader.read_string(); }));
                else if (*key == "share")
                    VELLORA_JSON_TRY(field(share, "share", [&] { return read_optional_share(reader); }));
                else if (*key == "source")
                    VELLORA_JSON_TRY(field(source, "source", [&] { return read_optional_source(reader); }));
                else if (*key == "view")
                    VELLORA_JSON_TRY(field(view, "view", [&] { return reader.read_optional_string(); }));
                else {
                    VELLORA_JSON_TRY(map.next_value());
                    VELLORA_JSON_TRY(reader.ignore_value());
                }
            }
            if (!format)
                return fault(json::missing_field("format"));
            if (!version)
                return fault(json::missing_field("version"));
            if (!app)
                return fault(json::missing_field("app"));
            // An object giving only format, version and app yields a manifest with no share,
            // source or view. A null member gives the same result as a missing one.
            return Manifest { std::move(*format), static_cast<std::uint32_t>(*version), std::move(*app),
                share.value_or(std::nullopt), source.value_or(std::nullopt), view.value_or(std::nullopt) };
        },
        [&](SeqAccess seq) -> Expected<Manifest> {
            static constexpr std::string_view expecting = "struct Manifest with 6 elements";
            // A default Manifest, so fields left off the end of the array stay empty.
            Manifest manifest;
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(0, expecting));
            manifest.format = VELLORA_JSON_TRY(reader.read_string());
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(1, expecting));
            manifest.version = static_cast<std::uint32_t>(VELLORA_JSON_TRY(reader.read_unsigned(u32_max, "u32")));
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(2, expecting));
            manifest.app = VELLORA_JSON_TRY(reader.read_string());
            // The last three fields may be left off.
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return manifest;
            // `share` and `source` may be null in the array form as well, through the same
            // optional readers used by the object form.
            manifest.share = VELLORA_JSON_TRY(read_optional_share(reader));
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return manifest;
            manifest.source = VELLORA_JSON_TRY(read_optional_source(reader));
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return manifest;
            manifest.view = VELLORA_JSON_TRY(reader.read_optional_string());
            return manifest;
        });
}

// Reading the records from parsed JSON (command arguments). The descriptions are those of the text
// reader, without a place.

static std::string unexpected_value(nlohmann::json const& value) {
    // Names a found value as the text reader's messages do. For example the string "x" becomes
    // string "x" in quotation marks, and true becomes boolean `true`. A discarded value is named
    // like null.
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return "null";
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
        return json::unexpected_float(value.get<double>());
    case nlohmann::json::value_t::string:
        return json::unexpected_string(value.get_ref<std::string const&>());
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    case nlohmann::json::value_t::binary:
        return "byte array";
    }
    // Reached only for a type value that none of the cases covers.
    return "null";
}

static std::unexpected<std::string> invalid_type(nlohmann::json const& value, std::string_view expecting) {
    return failure("invalid type: " + unexpected_value(value) + ", expected " + std::string(expecting));
}

static Result<std::string> string_from_value(nlohmann::json const& value) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

// Null gives no string, so a pageStyle given as null reads the same as one left out. Any other
// non-string value fails with the string wrong-type message.
static Result<std::optional<std::string>> optional_string_from_value(nlohmann::json const& value) {
    if (value.is_null())
        return std::nullopt;
    return VELLORA_TRY(string_from_value(value));
}

// nlohmann's parser stores non-negative integers as number_unsigned. A negative one such as -1
// therefore reaches the second branch, giving "invalid value: integer `-1`, expected u64" rather
// than an invalid-type message.
static Result<std::uint64_t> u64_from_value(nlohmann::json const& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return failure("invalid value: " + unexpected_value(value) + ", expected u64");
    return invalid_type(value, "u64");
}

// An array read as a record of `fields` fields of which the first `required` must be there; elements
// beyond the record's fields are refused.
static Result<void> check_array_length(nlohmann::json const& array, std::size_t required, std::size_t fields, std::string_view expecting) {
    // With required 2 and fields 3, one element gives "invalid length 1, expected struct Share
    // with 3 elements" and four give "invalid length 4, expected fewer elements in array".
    if (array.size() < required)
        return failure("invalid length " + std::to_string(array.size()) + ", expected " + std::string(expecting));
    if (array.size() > fields)
        return failure("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
    return {};
}

Result<Share> Share::from_value(nlohmann::json const& value) {
    // Each known key is read as it comes and other keys are ignored. A wrong-typed known member
    // fails at once, before any check for missing fields.
    if (value.is_object()) {
        std::optional<std::string> doc_id, path;
        std::optional<std::string> page_style;
        for (auto const& [key, member] : value.items()) {
            if (key == "docId")
                doc_id = VELLORA_TRY(string_from_value(member));
            else if (key == "path")
                path = VELLORA_TRY(string_from_value(member));
            else if (key == "pageStyle")
                page_style = VELLORA_TRY(optional_string_from_value(member));
        }
        if (!doc_id)
            return failure("missing field `docId`");
        if (!path)
            return failure("missing field `path`");
        return Share { std::move(*doc_id), std::move(*path), std::move(page_style) };
    }
    if (value.is_array()) {
        // Elements are read before their number is checked, as the text reader would meet them.
        Share share;
        // Because elements are read first, [5] fails on the type of its first element rather than
        // on its length.
        if (value.size() > 0)
            share.doc_id = VELLORA_TRY(string_from_value(value[0]));
        if (value.size() > 1)
            share.path = VELLORA_TRY(string_from_value(value[1]));
        if (value.size() > 2)
            share.page_style = VELLORA_TRY(optional_string_from_value(value[2]));
        // A two-element array is accepted and leaves page_style empty.
        VELLORA_TRY(check_array_length(value, 2, 3, "struct Share with 3 elements"));
        return share;
    }
    return invalid_type(value, "struct Share");
}

Result<Source> Source::from_value(nlohmann::json const& value) {
    if (value.is_object()) {
        std::optional<std::string> name;
        std::optional<std::uint64_t> modified;
        for (auto const& [key, member] : value.items()) {
            if (key == "name")
                name = VELLORA_TRY(string_from_value(member));
            else if (key == "modified")
                modified = VELLORA_TRY(u64_from_value(member));
        }
        if (!name)
            return failure("missing field `name`");
        if (!modified)
            return failure("missing field `modified`");
        return Source { std::move(*name), *modified };
    }
    if (value.is_array()) {
        Source source;
        if (value.size() > 0)
            source.name = VELLORA_TRY(string_from_value(value[0]));
        if (value.size() > 1)
            source.modified = VELLORA_TRY(u64_from_value(value[1]));
        // Exactly two elements: both bounds are 2.
        VELLORA_TRY(check_array_length(value, 2, 2, "struct Source with 2 elements"));
        return source;
    }
    return invalid_type(value, "struct Source");
}

// Writing.

void Share::serialize(std::string& out) const {
    // Members are written in field order with no white space, a form the text reader takes back
    // through its object branch.
    out += "{\"docId\":";
    json::write_string(out, doc_id);
    out += ",\"path\":";
    json::write_string(out, path);
    // An absent page style is left out, not written as null; either form reads back as none.
    if (page_style) {
        out += ",\"pageStyle\":";
        json::write_string(out, *page_style);
    }
    out += '}';
}

void Source::serialize(std::string& out) const {
    out += "{\"name\":";
    json::write_string(out, name);
    out += ",\"modified\":";
    // Written as a bare decimal integer, which read_unsigned accepts up to UINT64_MAX.
    out += std::to_string(modified);
    out += '}';
}

std::string Source::to_json() const {
    std::string out;
    serialize(out);
    return out;
}

// Writes null for an absent share. Manifest::to_json calls it only when a share is present, so a
// manifest it writes never carries "share":null.
void serialize_share_field(std::string& out, std::optional<Share> const& share) {
    out += "\"share\":";
    if (share)
        share->serialize(out);
    else
        out += "null";
}

Manifest Manifest::create(std::string app, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view) {
    // Format "vellor" and version 1 are the values from_json accepts, so a created manifest reads
    // back as equal.
    return Manifest { "vellor", 1, std::move(app), std::move(share), std::move(source), std::move(view) };
}

std::string Manifest::to_json() const {
    std::string out = "{\"format\":";
    json::write_string(out, format);
    out += ",\"version\":";
    out += std::to_string(version);
    out += ",\"app\":";
    json::write_string(out, app);
    // Absent optional members are left out entirely. Reading them back gives absent values, so
    // to_json and from_json round-trip through operator==.
    if (share) {
        out += ',';
        serialize_share_field(out, share);
    }
    if (source) {
        out += ",\"source\":";
        source->serialize(out);
    }
    if (view) {
        out += ",\"view\":";
        json::write_string(out, *view);
    }
    out += '}';
    return out;
}

Result<Manifest> Manifest::from_json(std::string_view text) {
    Reader reader(text);
    // end() is checked only after a successful read, so anything but white space after a valid
    // manifest is refused. A fault from the record itself is reported first.
    auto manifest = read_manifest(reader);
    if (manifest) {
        if (auto ended = reader.end(); !ended)
            manifest = fault(std::move(ended.error()));
    }
    // describe appends " at line L column C" from the error's offset.
    if (!manifest)
        return failure("The document's manifest is unreadable: " + reader.describe(manifest.error()));
    // The format is checked before the version, so a foreign document with version 7 is reported
    // as not a Vellora document.
    if (manifest->format != "vellor")
        return failure("This is not a Vellora document.");
    // Versions 0 and 1 pass; 2 and above are refused.
    if (manifest->version > 1)
        return failure("This document was saved by a newer version of Vellora.");
    return std::move(*manifest);
}

std::optional<Manifest> read_working_manifest(fs::path const& folder) {
    // A failed read and an empty result from the cache both give nullopt, as does any from_json
    // failure below, since its message is dropped.
    auto text = cache::read_working_file(folder / "manifest.json");
    if (!text || !*text)
        return std::nullopt;
    auto manifest = Manifest::from_json(**text);
    if (!manifest)
        return std::nullopt;
    return std::move(*manifest);
}

ShareAndView share_and_view_or(std::optional<Manifest> const& manifest, std::optional<Share> fallback_share, std::optional<std::string> fallback_view) {
    // With a manifest, its share and view are taken even when they are absent. The fallbacks are
    // used only when there is no manifest at all.
    if (manifest)
        return { manifest->share, manifest->view };
    return { std::move(fallback_share), std::move(fallback_view) };
}

}
