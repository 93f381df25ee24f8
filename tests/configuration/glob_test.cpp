/*
 * Tests the Glob pattern compiler in its Path and Text kinds, and the two normalisers for paths
 * and URLs. Each table goes through expect_matches, which compiles a pattern and checks one
 * subject against it, or through expect_normal, which runs a normaliser and checks either its
 * exact text or a refusal. In Path patterns `*` and `?` stay inside one slash-separated component
 * and only `**` crosses components. In Text patterns `*` also crosses slashes. Refused patterns
 * must name themselves in the error, and the normalisers must refuse relative, empty or malformed
 * input.
 */
#include "configuration/glob.h"

#include <gtest/gtest.h>

using namespace vellora::configuration;

namespace {

struct MatchCase {
    char const* pattern;
    char const* subject;
    bool matches;
};

// Compiles each pattern again for its own case. ASSERT_TRUE returns from this helper on a compile
// failure, so a bad pattern also skips the rest of its list.
void expect_matches(Glob::Kind kind, std::initializer_list<MatchCase> cases) {
    for (auto const& [pattern, subject, matches] : cases) {
        // Labels any failure with "pattern ~ subject", so the failing row of the table can be
        // found.
        SCOPED_TRACE(std::string(pattern) + " ~ " + subject);
        auto const glob = Glob::compile(pattern, kind);
        ASSERT_TRUE(glob) << glob.error();
        EXPECT_EQ(glob->matches(subject), matches);
    }
}

struct NormalCase {
    std::string subject;
    char const* normal;  // nullptr: refused
};

// A null expected text means the normaliser must refuse the subject. Otherwise it must succeed
// with exactly that text.
void expect_normal(vellora::Result<std::string> (*normalise)(std::string_view), std::initializer_list<NormalCase> cases) {
    for (auto const& [subject, normal] : cases) {
        SCOPED_TRACE(subject);
        auto const result = normalise(subject);
        if (normal) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, normal);
        } else {
            EXPECT_FALSE(result);
        }
    }
}

}

// "/a/.pdf" matches, so `*` may be empty and may match a leading dot. "/" fails because it has no
// last component for the suffix to sit in.
TEST(Glob, PathPatternsOfTheCapability) {
    expect_matches(Glob::Kind::Path, {
        // Opening PDF files: the last component ends ".pdf" in any mix of case.
        { "**/*.[pP][dD][fF]", "/a/b.pdf", true },
        { "**/*.[pP][dD][fF]", "/a/B.PDF", true },
        { "**/*.[pP][dD][fF]", "/a/b.Pdf", true },
        { "**/*.[pP][dD][fF]", "/b.pdf", true },
        { "**/*.[pP][dD][fF]", "/a/.pdf", true },
        { "**/*.[pP][dD][fF]", "/a/b.txt", false },
        { "**/*.[pP][dD][fF]", "/a/b.docx", false },
        { "**/*.[pP][dD][fF]", "/a/b.pdf.docx", false },
        { "**/*.[pP][dD][fF]", "/a/pdf", false },
        { "**/*.[pP][dD][fF]", "/a/b.pdf/c", false },
        { "**/*.[pP][dD][fF]", "/a/bpdf", false },
        { "**/*.[pP][dD][fF]", "/", false },
        // The file-system scope: every path, dot-files and dot-folders included.
        { "**", "/", true },
        { "**", "/home/user/notes/a.md", true },
        { "**", "/p/.vellor_project", true },
        { "**", "/home/user/.config/vellora/x", true },
        { "**/.*", "/p/.vellor_project", true },
        { "**/.*", "/p/visible", false },
        { "**/.*", "/.hidden/visible", false },
    });
}

TEST(Glob, PathWildcardsStayWithinAComponent) {
    expect_matches(Glob::Kind::Path, {
        { "/home/*", "/home/user", true },
        { "/home/*", "/home/user/file", false },
        { "/home/**", "/home", true },
        { "/home/**", "/home/user/file", true },
        { "/home/**", "/homework/file", false },
        { "/a/**/z", "/a/z", true },
        { "/a/**/z", "/a/b/c/z", true },
        { "/a/**/z", "/a/b/c/zz", false },
        { "/a/?", "/a/b", true },
        { "/a/?", "/a/bc", false },
        { "/a/?", "/a/é", true },  // one character, two bytes
        { "/a/b?c", "/a/b/c", false },
        { "home/*", "/home/user", true },  // read from the root
        { "/a/[!x]", "/a/y", true },
        { "/a/[!x]", "/a/x", false },
        { "/a/[^x]", "/a/x", false },
        { "/a/[a-c]", "/a/b", true },
        { "/a/[a-c]", "/a/d", false },
        { "/a/[]]", "/a/]", true },
        { "/a/[a-]", "/a/-", true },
        { "/A", "/a", false },
        { "/a**b", "/ab", true },
        { "/a**b", "/a/b", false },
    });
}

// Text patterns must match the whole subject, with case significant and nothing trimmed. "main "
// fails, and `*` matches the empty string.
TEST(Glob, TextPatternsMatchAcrossSlashes) {
    expect_matches(Glob::Kind::Text, {
        { "https://*", "https://example.com/a/b?c#d", true },
        { "https://*", "https://", true },
        { "https://*", "http://example.com", false },
        { "https://*", "https:example.com", false },
        { "mailto:*", "mailto:someone@example.com", true },
        { "main", "main", true },
        { "main", "Main", false },
        { "main", "main ", false },
        { "main", "", false },
        { "main-*", "main-2", true },
        { "*", "", true },
    });
}

// "[]" and "[!]" stay open because a `]` straight after the opener, or after `!`, is taken as a
// member rather than the closer. The error text must contain the pattern itself.
TEST(Glob, RefusesClassesThatAreNotClosed) {
    for (auto const* pattern : { "[abc", "/a/[", "[]", "[!]", "x[a-" }) {
        SCOPED_TRACE(pattern);
        auto const glob = Glob::compile(pattern, Glob::Kind::Path);
        ASSERT_FALSE(glob);
        EXPECT_NE(glob.error().find(pattern), std::string::npos) << glob.error();
    }
    // A reversed range such as z-a leaves the class with no members. It is refused in the Text
    // kind too, with this exact message.
    auto const text = Glob::compile("[z-a]", Glob::Kind::Text);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "The pattern \"[z-a]\" has an empty character class.");
}

// The normalisation is purely lexical: ".." at the root stays at the root, so "/../../etc/passwd"
// becomes "/etc/passwd". "..x" is an ordinary name, and any path not starting with "/" is refused.
TEST(NormalisePath, IsLexicalAndNeverLeavesTheRoot) {
    expect_normal(normalise_path, {
             { "/a/b", "/a/b" },
             { "/a//b/", "/a/b" },
             { "/a/./b", "/a/b" },
             { "/a/../b", "/b" },
             { "/../../etc/passwd", "/etc/passwd" },
             { "/a/b/..", "/a" },
             { "/", "/" },
             { "/..", "/" },
             { "/a/.hidden/..x", "/a/.hidden/..x" },
             { "a/b", nullptr },
             { "", nullptr },
             { "./a", nullptr },
         });
    // The string_view is given an explicit length of 4, which keeps the embedded NUL that a plain
    // C string would cut off.
    EXPECT_EQ(normalise_path(std::string_view("/a\0b", 4)).error(), "The path holds a NUL byte.");
}

// Only the scheme is folded to lower case, while host and path keep their case. A scheme may hold
// `+`, `.` and `-` but must start with a letter. Surrounding whitespace or control characters
// cause a refusal.
TEST(NormaliseUrl, LowerCasesTheSchemeOnly) {
    expect_normal(normalise_url, {
             { "https://Example.com/A", "https://Example.com/A" },
             { "HTTPS://Example.com/A", "https://Example.com/A" },
             { "MailTo:a@b", "mailto:a@b" },
             { "web+x.y-z:1", "web+x.y-z:1" },
             { "javascript:alert(1)", "javascript:alert(1)" },
             { " https://x", nullptr },
             { "https://x\n", nullptr },
             { "https://x\t", nullptr },
             { "1http://x", nullptr },
             { "://x", nullptr },
             { "example.com", nullptr },
             { "ht tp://x", nullptr },
             { "", nullptr },
         });
}
