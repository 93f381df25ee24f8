#pragma once

#include "framework/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace vellora::configuration {

// A wildcard pattern, compiled once. `*` matches any run of characters, `?` one character (a whole
// UTF-8 sequence), `[abc]`, `[a-z]` and `[!a]` (or `[^a]`) one byte of a set; every other character
// matches itself, case and all.
//
// As a path pattern it is matched against an absolute path component by component: `*`, `?` and
// classes never match "/", and a component that is exactly `**` matches any number of whole components,
// none included. A pattern that does not begin with "/" is read from the root, so `**` matches every
// path and `**/*.pdf` every path whose last component ends ".pdf". A leading dot is an ordinary
// character: `**` matches ".vellor_project" and everything inside ".config".
//
// As a text pattern (window labels, command names, URLs) `*` also matches "/".
class Glob {
public:
    enum class Kind { Path, Text };

    // Fails, naming the pattern, on a class that is not closed or is empty.
    static Result<Glob> compile(std::string_view pattern, Kind kind);

    // For a path pattern, `path` must be absolute and lexically normal (see `normalise_path`).
    bool matches(std::string_view subject) const;

    std::string const& pattern() const { return m_pattern; }

private:
    struct Token {
        enum class Type { Literal, AnyRun, AnyOne, Class, Globstar } type;
        std::string bytes;  // the literal byte, or the class's set
        bool negated { false };
    };

    static bool matches_component(std::vector<Token> const& tokens, std::string_view subject);

    Glob(std::string pattern, Kind kind, std::vector<std::vector<Token>> components)
        : m_pattern(std::move(pattern))
        , m_kind(kind)
        , m_components(std::move(components)) { }

    std::string m_pattern;
    Kind m_kind;
    // A text pattern is one component; a path pattern one per "/"-separated component.
    std::vector<std::vector<Token>> m_components;
};

// An absolute path with "." and empty components dropped and ".." taken back (never above the root);
// no file-system access, so symbolic links are left as they are. Fails on a relative path or one that
// holds a NUL byte.
Result<std::string> normalise_path(std::string_view path);

// A URL with its scheme written in lower case, as URL parsing does. Fails on text with no scheme
// (letters, then letters, digits, "+", "-" or ".", then ":") or with control characters.
Result<std::string> normalise_url(std::string_view url);

}
