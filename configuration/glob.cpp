/*
 * Compiles wildcard patterns into token lists, one list per component, and matches subjects
 * against them with two dynamic-programming tables. matches_component matches one component byte
 * by byte; matches then pairs a path's components with the pattern's, letting a `**` component
 * cover any run of whole components. compile splits a path pattern on "/", and matches splits the
 * subject the same way after dropping its leading "/", so both splits must stay in step.
 * normalise_path and normalise_url prepare subjects without touching the file system.
 */
#include "configuration/glob.h"

#include <algorithm>

namespace vellora::configuration {

// Continuation bytes of UTF-8 have the bit form 10xxxxxx.
static bool is_continuation_byte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The position after the character that starts at `at` (a stray continuation byte counts alone).
static size_t next_character(std::string_view text, size_t at) {
    // For a two-byte character starting at 0 this returns 2, so `?` and `*` never stop inside a
    // sequence.
    ++at;
    while (at < text.size() && is_continuation_byte(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// Empty parts are kept: "a//b" gives "a", "" and "b"; "a/" ends with an empty part, and "" gives
// one empty part.
static std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        auto const end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

Result<Glob> Glob::compile(std::string_view pattern, Kind kind) {
    std::vector<std::string_view> sources;
    // The leading "/" is optional. "/" or "" leaves no components, and such a pattern matches only
    // the root path "/".
    if (kind == Kind::Path) {
        auto relative = pattern;
        if (relative.starts_with('/'))
            relative.remove_prefix(1);
        if (!relative.empty())
            sources = split(relative, '/');
    } else {
        sources.push_back(pattern);
    }

    std::vector<std::vector<Token>> components;
    for (auto const source : sources) {
        std::vector<Token> tokens;
        // `**` is a globstar only as a whole component. "a**" and the text pattern "**" become a
        // single AnyRun through the merging below.
        if (kind == Kind::Path && source == "**") {
            tokens.push_back({ Token::Type::Globstar, {} });
            components.push_back(std::move(tokens));
            continue;
        }
        for (size_t at = 0; at < source.size(); ++at) {
            char const c = source[at];
            if (c == '*') {
                // Consecutive `*` are merged, since they mean the same and each token adds a row
                // to the match table.
                if (tokens.empty() || tokens.back().type != Token::Type::AnyRun)
                    tokens.push_back({ Token::Type::AnyRun, {} });
            } else if (c == '?') {
                tokens.push_back({ Token::Type::AnyOne, {} });
            } else if (c == '[') {
                Token token { Token::Type::Class, {} };
                size_t end = at + 1;
                if (end < source.size() && (source[end] == '!' || source[end] == '^')) {
                    token.negated = true;
                    ++end;
                }
                size_t const first = end;
                // A "]" right after the opening is a member, not the end.
                while (end < source.size() && (source[end] != ']' || end == first)) {
                    // A range needs a closing byte after its high end and a high end other than
                    // "]", so "[a-]" holds "a" and "-". Ranges compare raw bytes, and "[z-a]" adds
                    // nothing.
                    if (end + 2 < source.size() && source[end + 1] == '-' && source[end + 2] != ']') {
                        auto const low = static_cast<unsigned char>(source[end]);
                        auto const high = static_cast<unsigned char>(source[end + 2]);
                        // The counter is unsigned int rather than char, so a high end of 0xFF
                        // still ends the loop.
                        for (unsigned value = low; value <= high; ++value)
                            token.bytes.push_back(static_cast<char>(value));
                        end += 3;
                    } else {
                        token.bytes.push_back(source[end]);
                        ++end;
                    }
                }
                // The loop ran out of text without finding a closing "]".
                if (end >= source.size())
                    return failure("The pattern \"" + std::string(pattern) + "\" has a \"[\" that is not closed.");
                if (token.bytes.empty())
                    return failure("The pattern \"" + std::string(pattern) + "\" has an empty character class.");
                tokens.push_back(std::move(token));
                // `at` is left on the "]", and the loop's increment steps past it.
                at = end;
            } else {
                // Every other byte is a one-byte literal, so each byte of a multi-byte character
                // and, in a text pattern, "/" must match exactly.
                tokens.push_back({ Token::Type::Literal, std::string(1, c) });
            }
        }
        components.push_back(std::move(tokens));
    }
    return Glob(std::string(pattern), kind, std::move(components));
}

bool Glob::matches_component(std::vector<Token> const& tokens, std::string_view subject) {
    // matched[i * width + j]: tokens from i on match the subject from byte j on. Filled from the end, so
    // each `*` tries every later character boundary without backtracking twice.
    size_t const width = subject.size() + 1;
    // The last row and the last column stand for "no tokens left" and "end of subject"; only their
    // shared cell starts as a match.
    std::vector<char> matched((tokens.size() + 1) * width, 0);
    matched[tokens.size() * width + subject.size()] = 1;
    for (size_t i = tokens.size(); i-- > 0;) {
        auto const& token = tokens[i];
        for (size_t j = subject.size() + 1; j-- > 0;) {
            bool const more = j < subject.size();
            bool result = false;
            switch (token.type) {
            case Token::Type::Literal:
                // A literal consumes exactly one byte.
                result = more && subject[j] == token.bytes[0] && matched[(i + 1) * width + j + 1];
                break;
            case Token::Type::AnyOne:
                // `?` consumes one whole character, which can be several bytes.
                result = more && matched[(i + 1) * width + next_character(subject, j)];
                break;
            case Token::Type::Class:
                // A class tests one byte; `negated` flips the membership, but a byte must still be
                // present, so "[!a]" never matches the empty end.
                result = more && (token.bytes.find(subject[j]) != std::string::npos) != token.negated
                    && matched[(i + 1) * width + j + 1];
                break;
            case Token::Type::AnyRun:
                // `*` either matches nothing and hands over to the next token, or eats one
                // character and stays. Example: "*.pdf" on "a.pdf" eats "a", then the literals
                // match ".pdf".
                result = matched[(i + 1) * width + j] || (more && matched[i * width + next_character(subject, j)]);
                break;
            // A globstar never matches inside a component; matches treats such a component before
            // it gets here.
            case Token::Type::Globstar:
                break;
            }
            matched[i * width + j] = result;
        }
    }
    return matched[0];
}

bool Glob::matches(std::string_view subject) const {
    if (m_kind == Kind::Text)
        return matches_component(m_components.front(), subject);

    // A relative subject never matches a path pattern. "/" gives no parts, which matches only
    // patterns with no components or only `**` components.
    if (!subject.starts_with('/'))
        return false;
    subject.remove_prefix(1);
    std::vector<std::string_view> parts;
    if (!subject.empty())
        parts = split(subject, '/');

    // matched[p * width + s]: pattern components from p on match path components from s on.
    size_t const width = parts.size() + 1;
    std::vector<char> matched((m_components.size() + 1) * width, 0);
    matched[m_components.size() * width + parts.size()] = 1;
    for (size_t p = m_components.size(); p-- > 0;) {
        bool const globstar = m_components[p].size() == 1 && m_components[p][0].type == Token::Type::Globstar;
        for (size_t s = parts.size() + 1; s-- > 0;) {
            bool const more = s < parts.size();
            matched[p * width + s] = globstar
                ? matched[(p + 1) * width + s] || (more && matched[p * width + s + 1])
                : more && matched[(p + 1) * width + s + 1] && matches_component(m_components[p], parts[s]);
        }
    }
    return matched[0];
}

Result<std::string> normalise_path(std::string_view path) {
    // A NUL byte is refused before the split.
    if (path.find('\0') != std::string_view::npos)
        return failure("The path holds a NUL byte.");
    if (!path.starts_with('/'))
        return failure("The path is not absolute.");
    std::vector<std::string_view> kept;
    for (auto const part : split(path, '/')) {
        // Empty parts come from the leading "/", doubled slashes and a trailing "/".
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // ".." at the root is dropped: "/../a" gives "/a".
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // Example: "/a/./b/../c/" keeps "a" and "c" and gives "/a/c". Nothing kept gives "/".
    if (kept.empty())
        return std::string("/");
    std::string normal;
    for (auto const part : kept) {
        normal += '/';
        normal += part;
    }
    return normal;
}

static bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

Result<std::string> normalise_url(std::string_view url) {
    // Bytes below 0x20 and DEL count as control characters anywhere in the text.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return failure("The URL holds a control character.");
    auto const colon = url.find(':');
    // The scheme ends at the first colon and must start with a letter, so "1a:x" and ":x" fail.
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(url[0]))
        return failure("The text is not a URL: it has no scheme.");
    std::string normal(url);
    for (size_t at = 0; at < colon; ++at) {
        char const c = normal[at];
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return failure("The text is not a URL: it has no scheme.");
        if (c >= 'A' && c <= 'Z')
            normal[at] = static_cast<char>(c - 'A' + 'a');
    }
    return normal;
}

}
