#pragma once

// The manifest of a container and of a working folder, and the records it carries: the share record of a
// published document and the source of a converted one. Each record reads the object and the array form,
// from text or from a command's parsed arguments, and writes compact JSON.

#include "framework/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::document {

// A published document's share record, stored and passed on without looking into its values.
struct Share {
    std::string doc_id;
    std::string path;
    std::optional<std::string> page_style;

    bool operator==(Share const&) const = default;

    // {"docId":…,"path":…} with ,"pageStyle":… only when there is one.
    void serialize(std::string& out) const;

    // Reads the `share` argument of a draft from parsed JSON: an object whose "docId" and "path" are
    // strings and whose "pageStyle" is a string, null or missing (other keys skipped), or an array of
    // two or three of those. The message is the reader's description (for the argument error).
    static Result<Share> from_value(nlohmann::json const& value);
};

// The file a document was converted from: its base name and modification time in milliseconds.
struct Source {
    std::string name;
    std::uint64_t modified { 0 };

    bool operator==(Source const&) const = default;

    // {"name":…,"modified":…}
    void serialize(std::string& out) const;
    std::string to_json() const;

    // Reads the `source` argument of a draft from parsed JSON: an object of "name" (string) and "modified"
    // (an integer from 0 to 2^64-1), other keys skipped, or an array of exactly those two.
    static Result<Source> from_value(nlohmann::json const& value);
};

// "share":{…} or "share":null.
void serialize_share_field(std::string& out, std::optional<Share> const& share);

// The manifest of a container and of a working folder.
struct Manifest {
    std::string format;
    std::uint32_t version { 0 };
    std::string app;
    std::optional<Share> share;
    std::optional<Source> source;
    std::optional<std::string> view;

    bool operator==(Manifest const&) const = default;

    // A manifest of this program: format "vellor", version 1, and the given values.
    static Manifest create(std::string app, std::optional<Share> share, std::optional<Source> source, std::optional<std::string> view);

    // Compact JSON, members in field order, absent optional fields left out. Cannot fail.
    std::string to_json() const;

    // Reads and checks a manifest's text. Failures: "The document's manifest is unreadable: " followed by
    // the reader's description ending " at line L column C"; "This is not a Vellora document." for any
    // format word but "vellor"; "This document was saved by a newer version of Vellora." for a version
    // of 2 or more (the format is checked first).
    static Result<Manifest> from_json(std::string_view text);
};

// The working folder's checked manifest; nullopt when it is missing, unreadable, foreign or newer.
std::optional<Manifest> read_working_manifest(std::filesystem::path const& folder);

struct ShareAndView {
    std::optional<Share> share;
    std::optional<std::string> view;
};

// The manifest's share record and view mode (absent ones included) when there is a manifest, the
// fallbacks otherwise.
ShareAndView share_and_view_or(std::optional<Manifest> const& manifest, std::optional<Share> fallback_share, std::optional<std::string> fallback_view);

}
