/*
 * Reads and writes a document's manifest and its share and source records, both from JSON text
 * through a streaming reader and from already parsed nlohmann values, and writes them back as
 * compact JSON. It also stores images in a working folder's "assets" directory under names made
 * from their content, and saves drafts into that folder. Housekeeping covers every working folder
 * under the documents root: it lists dirty copies, prunes the rest, and packs the dirty ones on
 * the way out. The blocking command functions derive a key from the document path with
 * cache::key_for_path and hand the work to the cache and container functions. Each one that writes
 * under a lock follows one order: acquire the in-process lock, ensure or find the folder, then
 * hold the lock across processes on that folder.
 */
#include "src/document/mod.h"

#include "src/document/container.h"
#include "src/document/file_io.h"
#include "src/document/json.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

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
    // read_struct receives two callbacks, one for the object form and one for the array form, each
    // returning the finished Share or a fault.
    return reader.read_struct<Share>(
        "struct Share",
        [&](MapAccess map) -> Expected<Share> {
            std::optional<std::string> doc_id, path;
            // The outer optional records whether the key was seen and the inner one whether its
            // value was null. For example, "pageStyle": null leaves the outer engaged and the
            // inner empty, so a second "pageStyle" key is still refused as a duplicate.
            std::optional<std::optional<std::string>> page_style;
            while (true) {
                auto const key = VELLORA_JSON_TRY(map.next_key());
                if (!key)
                    break;
                if (*key == "docId") {
                    if (doc_id)
                        return fault(json::duplicate_field("docId"));
                    // The map access is moved onto the value before the reader consumes it;
                    // reading without this step would leave the access out of step with the text.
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
                    // An unknown key's value is still consumed whole, so the next call to next_key
                    // starts at the following member.
                    VELLORA_JSON_TRY(map.next_value());
                    VELLORA_JSON_TRY(reader.ignore_value());
                }
            }
            if (!doc_id)
                return fault(json::missing_field("docId"));
            if (!path)
                return fault(json::missing_field("path"));
            // value_or collapses "key absent" and "value null" into the same empty page style.
            return Share { std::move(*doc_id), std::move(*path), page_style.value_or(std::nullopt) };
        },
        [&](SeqAccess seq) -> Expected<Share> {
            // This text appears only in length errors. For example, ["a"] fails at the second
            // element with invalid_length(1, this text).
            static constexpr std::string_view expecting = "struct Share with 3 elements";
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(0, expecting));
            std::string doc_id = VELLORA_JSON_TRY(reader.read_string());
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(1, expecting));
            std::string path = VELLORA_JSON_TRY(reader.read_string());
            std::optional<std::string> page_style;
            // Only two elements are required; a two-element array yields no page style.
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
                    // The limit is the full 64-bit range, so any unsigned integer the reader
                    // accepts fits; "u64" names the type in error messages.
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
    // Null gives an empty result. Any other value is read as a share record from the same
    // position, so a string or number there fails with the record's own type error.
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
    // Caps the version while it is read, so the later cast to 32 bits cannot drop high bits;
    // 4294967296 is refused by the reader instead.
    static constexpr std::uint64_t u32_max = 0xFFFFFFFF;
    return reader.read_struct<Manifest>(
        "struct Manifest",
        [&](MapAccess map) -> Expected<Manifest> {
            std::optional<std::string> format, app;
            std::optional<std::uint64_t> version;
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
            // Missing fields are reported in field order, so an object lacking both format and app
            // names "format".
            if (!format)
                return fault(json::missing_field("format"));
            if (!version)
                return fault(json::missing_field("version"));
            if (!app)
                return fault(json::missing_field("app"));
            // The cast keeps every bit because read_unsigned was bounded by u32_max; the nullable
            // fields fall back to none when absent.
            return Manifest { std::move(*format), static_cast<std::uint32_t>(*version), std::move(*app),
                share.value_or(std::nullopt), source.value_or(std::nullopt), view.value_or(std::nullopt) };
        },
        [&](SeqAccess seq) -> Expected<Manifest> {
            static constexpr std::string_view expecting = "struct Manifest with 6 elements";
            // The manifest starts default-constructed, so any of the last three fields that the
            // array leaves off keep a default Manifest's values.
            Manifest manifest;
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(0, expecting));
            manifest.format = VELLORA_JSON_TRY(reader.read_string());
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(1, expecting));
            // The value is bounded by u32_max, so the cast cannot truncate.
            manifest.version = static_cast<std::uint32_t>(VELLORA_JSON_TRY(reader.read_unsigned(u32_max, "u32")));
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return fault(json::invalid_length(2, expecting));
            manifest.app = VELLORA_JSON_TRY(reader.read_string());
            // The last three fields may be left off.
            if (!VELLORA_JSON_TRY(seq.next_element()))
                return manifest;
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
    // Produces the same wording the text reader uses for an unexpected value, so parsed-value
    // errors read like text-reader errors. A discarded value is described as null.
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
    // Reached only for a type value outside the listed cases, since every case above returns.
    return "null";
}

static std::unexpected<std::string> invalid_type(nlohmann::json const& value, std::string_view expecting) {
    // For example, the integer 5 where a string is expected gives "invalid type: integer `5`,
    // expected a string".
    return failure("invalid type: " + unexpected_value(value) + ", expected " + std::string(expecting));
}

static Result<std::string> string_from_value(nlohmann::json const& value) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

static Result<std::optional<std::string>> optional_string_from_value(nlohmann::json const& value) {
    if (value.is_null())
        return std::nullopt;
    return VELLORA_TRY(string_from_value(value));
}

// nlohmann stores parsed non-negative integers as unsigned and negative ones as signed. So -3
// gives "invalid value: integer `-3`, expected u64", while 1.5 or "3" gives an invalid type.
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
    // For Share, with required 2 and fields 3: an array of size 1 gives "invalid length 1,
    // expected struct Share with 3 elements", and an array of size 4 gives "invalid length 4,
    // expected fewer elements in array".
    if (array.size() < required)
        return failure("invalid length " + std::to_string(array.size()) + ", expected " + std::string(expecting));
    if (array.size() > fields)
        return failure("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
    return {};
}

// Unknown keys are passed over. Missing docId is reported before missing path, matching the text
// reader's order.
Result<Share> Share::from_value(nlohmann::json const& value) {
    if (value.is_object()) {
        std::optional<std::string> doc_id, path;
        // A single optional is enough here, because repeated keys are not checked: a null
        // pageStyle and an absent one both give none.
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
        // For example, [5] fails with a type error on element 0 rather than a length error,
        // because elements are read before the length is checked.
        if (value.size() > 0)
            share.doc_id = VELLORA_TRY(string_from_value(value[0]));
        if (value.size() > 1)
            share.path = VELLORA_TRY(string_from_value(value[1]));
        if (value.size() > 2)
            share.page_style = VELLORA_TRY(optional_string_from_value(value[2]));
        // docId and path are required; pageStyle may be left off, and a fourth element is refused.
        VELLORA_TRY(check_array_length(value, 2, 3, "struct Share with 3 elements"));
        return share;
    }
    return invalid_type(value, "struct Share");
}

// Follows the same rules as Share::from_value: in the object form, unknown keys are ignored and
// missing fields are named in order; in the array form, exactly two elements are needed and are
// read before the length is checked.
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
        // Both fields are required and no more are allowed, so only an array of size 2 passes this
        // check.
        VELLORA_TRY(check_array_length(value, 2, 2, "struct Source with 2 elements"));
        return source;
    }
    return invalid_type(value, "struct Source");
}

// Writing.

void Share::serialize(std::string& out) const {
    // Always writes docId and path. pageStyle is left out when empty, and the readers treat an
    // absent pageStyle as none, so the record reads back unchanged.
    out += "{\"docId\":";
    json::write_string(out, doc_id);
    out += ",\"path\":";
    json::write_string(out, path);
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
    // The timestamp is written as a bare decimal integer, which read_unsigned accepts back across
    // the whole u64 range.
    out += std::to_string(modified);
    out += '}';
}

std::string Source::to_json() const {
    std::string out;
    serialize(out);
    return out;
}

// Writes the "share" key and its value without a leading comma; callers supply the separator. An
// empty share is written as null, which read_optional_share reads back as none.
void serialize_share_field(std::string& out, std::optional<Share> const& share) {
    out += "\"share\":";
    if (share)
        share->serialize(out);
    else
        out += "null";
}

// Unlike the manifest writer, this helper writes null instead of leaving the member out.
static void write_optional_string(std::string& out, std::optional<std::string> const& text) {
    if (text)
        json::write_string(out, *text);
    else
        out += "null";
}

Manifest Manifest::create(std::string app, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view) {
    // The format "vellor" and version 1 are exactly the values from_json accepts, so a created
    // manifest always passes its own checks.
    return Manifest { "vellor", 1, std::move(app), std::move(share), std::move(source), std::move(view) };
}

std::string Manifest::to_json() const {
    std::string out = "{\"format\":";
    json::write_string(out, format);
    out += ",\"version\":";
    out += std::to_string(version);
    out += ",\"app\":";
    json::write_string(out, app);
    // Empty share, source and view are left out instead of being written as null. The reader's
    // value_or gives none in both cases, so the two forms read back alike.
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
    // The text must contain exactly one manifest: reader.end turns anything left after it into a
    // fault, which then takes the unreadable-manifest path below.
    Reader reader(text);
    auto manifest = read_manifest(reader);
    if (manifest) {
        if (auto ended = reader.end(); !ended)
            manifest = fault(std::move(ended.error()));
    }
    // describe turns the fault into a message using the reader, which is then prefixed with a
    // user-facing sentence.
    if (!manifest)
        return failure("The document's manifest is unreadable: " + reader.describe(manifest.error()));
    // Format is checked before version, so a foreign file is reported as not a Vellora document
    // whatever its version. Versions 0 and 1 are accepted.
    if (manifest->format != "vellor")
        return failure("This is not a Vellora document.");
    if (manifest->version > 1)
        return failure("This document was saved by a newer version of Vellora.");
    return std::move(*manifest);
}

std::optional<Manifest> read_working_manifest(fs::path const& folder) {
    // Any failure to read the file, an absent file, or an unreadable manifest all give none; no
    // error is passed up to the caller.
    auto text = cache::read_working_file(folder / "manifest.json");
    if (!text || !*text)
        return std::nullopt;
    auto manifest = Manifest::from_json(**text);
    if (!manifest)
        return std::nullopt;
    return std::move(*manifest);
}

// When a manifest exists, its share and view are used even if they are empty; the fallbacks apply
// only when there is no manifest at all.
ShareAndView share_and_view_or(std::optional<Manifest> const& manifest, std::optional<Share> fallback_share, std::optional<std::string> fallback_view) {
    if (manifest)
        return { manifest->share, manifest->view };
    return { std::move(fallback_share), std::move(fallback_view) };
}

std::string OpenDocumentResult::to_json() const {
    std::string out = "{\"kind\":";
    // The "kind" member tells the reader which alternative follows. The Text form carries the key
    // and text, and the Container form carries the key plus four nullable members.
    if (auto const* text = std::get_if<Text>(&content)) {
        out += "\"text\",\"key\":";
        json::write_string(out, text->key);
        out += ",\"text\":";
        json::write_string(out, text->text);
    } else {
        auto const& container = std::get<Container>(content);
        out += "\"container\",\"key\":";
        json::write_string(out, container.key);
        out += ",\"document\":";
        // Every Container member is always written, with empty values written as null, so the
        // member set does not depend on the content.
        write_optional_string(out, container.document);
        out += ',';
        serialize_share_field(out, container.share);
        out += ",\"view\":";
        write_optional_string(out, container.view);
        out += ",\"recovery\":";
        write_optional_string(out, container.recovery);
    }
    out += '}';
    return out;
}

std::string DocumentAsset::to_json() const {
    std::string out = "{\"key\":";
    json::write_string(out, key);
    out += ",\"name\":";
    json::write_string(out, name);
    out += '}';
    return out;
}

// Images.

static bool is_lower_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

bool is_asset_name(std::string_view text) {
    // An asset name is 64 hex digits, a dot, and an extension of 1 to 8 characters, giving a
    // length of 66 to 73. For example, 64 digits followed by ".png" is 68 characters. The hex
    // digits must be lowercase.
    if (text.size() < 66 || text.size() > 73 || text[64] != '.')
        return false;
    for (char const c : text.substr(0, 64)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return is_image_extension(text.substr(65));
}

bool is_image_extension(std::string_view text) {
    // For example, "png" and "jpeg" pass, while "PNG", "" and "image.jpg" fail. Extensions can
    // contain no dot, slash or uppercase letter.
    if (text.empty() || text.size() > 8)
        return false;
    for (char const c : text) {
        if (!is_lower_alphanumeric(c))
            return false;
    }
    return true;
}

Result<std::string> store_asset(fs::path const& folder, std::string_view bytes, std::string_view extension) {
    // The name is the SHA-256 of the bytes in hex plus the extension, so identical images share
    // one file per folder.
    std::string name = io::sha256_hex(bytes);
    name += '.';
    name += extension;
    fs::path const target = folder / "assets" / name;
    // Equal names mean equal bytes: a stored image is neither read nor compared again.
    if (io::is_regular_file(target))
        return name;
    // write_atomically is used so a reader of "assets" never sees a partly written image under the
    // final name.
    VELLORA_TRY(cache::write_atomically(target, bytes));
    return name;
}

Result<std::string> import_asset_file(fs::path const& folder, fs::path const& source, std::string_view extension) {
    // The int is the error code that the io functions report, turned into text by
    // io::system_message.
    auto const read_failure = [](int error) { return failure("Failed to read the image: " + io::system_message(error)); };
    auto file = io::open_file(source, O_RDONLY);
    if (!file)
        return read_failure(file.error());
    // The whole image is read into memory before it is hashed and stored.
    auto bytes = io::read_to_end(file->get());
    if (!bytes)
        return read_failure(bytes.error());
    return store_asset(folder, *bytes, extension);
}

Result<void> copy_asset(fs::path const& source_folder, fs::path const& target_folder, std::string_view name) {
    fs::path const target = target_folder / "assets" / name;
    // An existing target is kept as is: since names come from content, a file already there holds
    // the same image.
    if (io::is_regular_file(target))
        return {};
    fs::path const source = source_folder / "assets" / name;
    // Checked before opening, so a missing source gives the same message that
    // resolve_asset_reference gives.
    if (!io::is_regular_file(source))
        return failure("The image is no longer available.");
    auto const fail = [](int error) { return failure("Failed to copy the image: " + io::system_message(error)); };
    auto in = io::open_file(source, O_RDONLY);
    if (!in)
        return fail(in.error());
    // Through a temporary file: a name under "assets" always holds the whole image.
    auto const copied = io::replace_file(cache::temp_path_for(target), target, [&](int out) { return io::copy_to_end(in->get(), out); });
    if (!copied)
        return fail(copied.error());
    return {};
}

Result<fs::path> resolve_asset_reference(AppHandle const& app, std::string_view key, std::string_view name) {
    // Both inputs are checked before any filesystem access. is_asset_name allows only hex digits,
    // a dot and lowercase alphanumerics, so no separator or ".." can reach the joined path.
    if (!cache::is_document_key(key) || !is_asset_name(name))
        return failure("The image reference is malformed.");
    // find_working_folder only looks up the folder; an absent folder comes back as an empty
    // optional rather than an error.
    auto const folder = VELLORA_TRY(cache::find_working_folder(app, key));
    if (!folder)
        return failure("The image is no longer available.");
    fs::path const file = *folder / "assets" / name;
    if (!io::is_regular_file(file))
        return failure("The image is no longer available.");
    return file;
}

// Drafts.

Result<void> save_document_draft_blocking(AppHandle const& app, std::string_view path, std::string_view document, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view) {
    // The in-process lock is taken first. The folder is then ensured, and only after that can the
    // lock be held across processes on it. Stale temporary files are cleared only while the lock
    // is held.
    std::string const key = cache::key_for_path(path);
    auto lock = cache::DocumentLock::acquire(key);
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    VELLORA_TRY(lock.hold_across_processes(folder));
    cache::remove_stale_temporaries(folder);
    // The stored source and view stay unless new ones are given; the stored share record never does.
    auto const old = read_working_manifest(folder);
    if (!source && old)
        source = old->source;
    if (!view && old)
        view = old->view;
    // The document is written before the manifest. If the document write fails, the old manifest
    // stays in place.
    VELLORA_TRY(cache::write_working_document(folder, document));
    // The app field records the running package version.
    Manifest const manifest = Manifest::create(app.package_version(), std::move(share), std::move(source), std::move(view));
    return cache::write_working_manifest(folder, manifest.to_json());
}

// Housekeeping.

// The folders directly inside the documents root, in the listing's order; none when the root cannot be
// located or listed. Entries that cannot be read, or are not folders, are passed over.
static std::vector<fs::path> working_folders(AppHandle const& app) {
    std::vector<fs::path> folders;
    auto root = cache::documents_root(app);
    if (!root)
        return folders;
    std::error_code error;
    // The error_code overload keeps a missing or unreadable root from throwing at construction.
    fs::directory_iterator listing(*root, error);
    if (error)
        return folders;
    for (auto const& entry : listing) {
        std::error_code status_error;
        // The error_code overload of is_directory does not throw; an entry whose status cannot be
        // read is skipped.
        if (entry.is_directory(status_error) && !status_error)
            folders.push_back(entry.path());
    }
    return folders;
}

std::optional<DirtyDocument> dirty_document_in(fs::path const& folder) {
    // A folder counts as dirty only when document.json reads as text and cache::is_clean says it
    // differs from the clean state. A failed read or an absent file means not dirty.
    auto text = cache::read_working_file(folder / "document.json");
    if (!text || !*text || cache::is_clean(folder, **text))
        return std::nullopt;
    auto path = cache::read_working_file(folder / "path");
    // A dirty copy without a readable "path" file is not listed, because there is no file to pack
    // it into.
    if (!path || !*path)
        return std::nullopt;
    return DirtyDocument { folder, std::move(**path) };
}

std::vector<DirtyDocument> list_dirty_documents(AppHandle const& app) {
    std::vector<DirtyDocument> documents;
    for (auto const& folder : working_folders(app)) {
        if (auto dirty = dirty_document_in(folder))
            documents.push_back(std::move(*dirty));
    }
    return documents;
}

// Removes every working folder except two kinds: one that holds a dirty copy, and one whose
// document.json could not be read this time. Each removal error is written to errors, and the loop
// continues.
void prune_working_folders(AppHandle const& app, std::ostream& errors) {
    for (auto const& folder : working_folders(app)) {
        auto text = cache::read_working_file_detailed(folder / "document.json");
        // A readable copy that differs from its clean state holds unsaved changes, so its folder
        // is kept.
        if (text && *text && !cache::is_clean(folder, **text))
            continue;
        // Only a working copy that is missing or not text is given up; one that the system refused to
        // read this time may hold unsaved changes that a later start can still save.
        if (!text && text.error().kind == cache::WorkingFileError::Kind::Unreadable)
            continue;
        // The error_code overload lets one failed removal be reported without stopping the loop.
        std::error_code error;
        fs::remove_all(folder, error);
        if (error)
            errors << "Failed to prune a document's working folder: " << error.message() << '\n';
    }
}

void prune_working_folders(AppHandle const& app) {
    prune_working_folders(app, std::cerr);
}

void flush_all_documents(AppHandle const& app, std::ostream& errors) {
    // The whole list is taken before anything is packed.
    for (auto const& dirty : list_dirty_documents(app)) {
        // WhenChanged::Refuse and WhenMissing::Refuse are passed explicitly. A failure for one
        // document is written to errors, and the loop goes on to the next.
        auto packed = container::pack_working_copy(app, dirty.folder, dirty.document_path, WhenChanged::Refuse, WhenMissing::Refuse);
        if (!packed)
            errors << "Failed to save \"" << dirty.document_path << "\" on the way out: " << packed.error() << '\n';
    }
}

void flush_all_documents(AppHandle const& app) {
    flush_all_documents(app, std::cerr);
}

// The blocking parts of the commands.

Result<OpenDocumentResult> open_document_blocking(AppHandle const& app, std::string_view path) {
    return container::open_working_copy(app, path);
}

Result<std::optional<std::string>> peek_document_blocking(std::string_view path) {
    return container::read_container_document(path);
}

Result<std::optional<Source>> peek_document_source_blocking(std::string_view path) {
    return container::read_document_source(path);
}

Result<void> pack_document_blocking(AppHandle const& app, std::string_view path, WhenChanged when_changed) {
    // The folder is ensured here before packing, so packing a path with no working folder yet gets
    // one made.
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, cache::key_for_path(path)));
    return container::pack_working_copy(app, folder, path, when_changed);
}

Result<void> close_document_blocking(AppHandle const& app, std::string_view path) {
    // Takes the lock in the same order as save_document_draft_blocking, in process first and then
    // across processes, before closing the working copy.
    std::string const key = cache::key_for_path(path);
    auto lock = cache::DocumentLock::acquire(key);
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    VELLORA_TRY(lock.hold_across_processes(folder));
    return cache::close_working_copy(folder);
}

void flush_documents_blocking(AppHandle const& app) {
    flush_all_documents(app);
}

Result<DocumentAsset> add_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view extension, std::string_view bytes) {
    // The extension is checked before the working folder is made, so an unsupported type creates
    // nothing on disk.
    if (!is_image_extension(extension))
        return failure("Unsupported image type.");
    std::string key = cache::key_for_path(path);
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    std::string name = VELLORA_TRY(store_asset(folder, bytes, extension));
    // The key and name returned together are the pair that resolve_asset_reference accepts later.
    return DocumentAsset { std::move(key), std::move(name) };
}

Result<DocumentAsset> import_document_asset_blocking(AppHandle const& app, std::string_view path, std::string_view source, std::string_view extension) {
    if (!is_image_extension(extension))
        return failure("Unsupported image type.");
    std::string key = cache::key_for_path(path);
    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    std::string name = VELLORA_TRY(import_asset_file(folder, source, extension));
    return DocumentAsset { std::move(key), std::move(name) };
}

Result<DocumentAsset> copy_document_asset_blocking(AppHandle const& app, std::string_view from_key, std::string_view path, std::string_view name) {
    if (!cache::is_document_key(from_key) || !is_asset_name(name))
        return failure("The image reference is malformed.");
    // The source is looked up before the target's folder is made: a dangling reference creates nothing.
    auto const source = VELLORA_TRY(cache::find_working_folder(app, from_key));
    if (!source)
        return failure("The image is no longer available.");
    std::string key = cache::key_for_path(path);
    fs::path const target = VELLORA_TRY(cache::ensure_working_folder(app, key));
    VELLORA_TRY(copy_asset(*source, target, name));
    // The name stays the same in the target folder because it is derived from the image's content.
    return DocumentAsset { std::move(key), std::string(name) };
}

Result<void> clear_document_share_blocking(AppHandle const& app, std::string_view path) {
    // The document file is rewritten: no pack or open of the same document may run meanwhile.
    std::string const key = cache::key_for_path(path);
    auto lock = cache::DocumentLock::acquire(key);
    // The working folder is not made for this: only one that is there is locked.
    std::optional<fs::path> folder;
    if (auto found = cache::find_working_folder(app, key); found && *found) {
        folder = std::move(**found);
        VELLORA_TRY(lock.hold_across_processes(*folder));
    }
    // The file this program knew stays known after the rewrite; one that another program changed does not.
    bool known = false;
    if (folder) {
        auto const marker = cache::read_working_file(*folder / "clean");
        // The file counts as known only when the "clean" marker reads as text and the document
        // file still matches it. A missing or unreadable marker leaves known false.
        known = marker && *marker && container::document_file_state(*folder, path, { **marker }) == container::FileState::Unchanged;
    }
    // The rewritten file is staged outside the document path and only moved into place by
    // commit_staged_file.
    fs::path const staging = VELLORA_TRY(cache::staging_path(app, "vellor-document", "vellor"));
    auto const written = container::write_without_share(path, staging);
    // On a failed write, the staging file is removed before the error is returned.
    if (!written) {
        io::remove_quietly(staging);
        return failure(written.error());
    }
    // When write_without_share reports false, nothing is committed and the call succeeds without
    // touching the document path.
    if (!*written)
        return {};
    if (auto committed = cache::commit_staged_file(staging, path); !committed) {
        io::remove_quietly(staging);
        return committed;
    }
    // The new stamp is recorded so later state checks treat the rewritten file as unchanged.
    // Without it, the program's own rewrite would look like an outside change.
    if (known)
        cache::record_file_stamp(*folder, path);
    return {};
}

}
