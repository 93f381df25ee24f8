#include "src/document/search.h"

#include "src/document/container.h"
#include "src/document/json.h"

#include "framework/hex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellora::document {

namespace {

// The characters that lower-casing or NFC turn into ASCII, in UTF-8: a block holding one could match an
// ASCII needle that its bytes do not show.
constexpr std::array<std::string_view, 4> folding_to_ascii = { "\xC4\xB0", "\xCD\xBE", "\xE1\xBF\xAF", "\xE2\x84\xAA" };

// Folds A to Z to lower case in place and answers whether any byte is beyond ASCII. It goes eight bytes
// at a time: the text strings are nearly all of a document's bytes.
bool lower_ascii(char* text, std::size_t size) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t high_bits = ones * 0x80;
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        seen |= word;
        // Bit 7 of each byte from A to Z: its low seven bits reach 'A' and do not pass 'Z', and bit 7 is
        // clear. No sum carries into the next byte.
        std::uint64_t const low = word & ~high_bits;
        std::uint64_t const upper = (low + ones * (0x80 - 'A')) & ~(low + ones * (0x80 - 'Z' - 1)) & ~word & high_bits;
        word |= upper >> 2;  // 0x20, the case bit
        std::memcpy(text + i, &word, 8);
    }
    for (; i < size; ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        seen |= c;
        if (static_cast<unsigned>(c - 'A') < 26)
            text[i] = static_cast<char>(c + ('a' - 'A'));
    }
    return (seen & high_bits) != 0;
}

// One pass over a JSON text that gathers the text of each top-level member. Any syntax it does not
// expect makes the whole answer true: the page's reader decides such a text.
class BlockScanner {
public:
    BlockScanner(std::string_view text, std::string_view needle)
        : m_text(text)
        , m_needle(needle) { }

    bool may_contain() {
        skip_space();
        if (!take('{'))
            return true;
        skip_space();
        if (take('}'))
            return false;
        while (true) {
            skip_space();
            if (!skip_string())
                return true;
            skip_space();
            if (!take(':'))
                return true;
            m_block.clear();
            m_beyond_ascii = false;
            if (!value(true))
                return true;
            if (block_may_contain())
                return true;
            skip_space();
            if (take(','))
                continue;
            return take('}') ? (skip_space(), m_position != m_text.size()) : true;
        }
    }

private:
    // Where the run of plain string bytes from `from` ends: at the next quote or backslash, or the end.
    std::size_t run_end(std::size_t from) const {
        char const* const begin = m_text.data() + from;
        std::size_t const length = m_text.size() - from;
        auto const* quote = static_cast<char const*>(std::memchr(begin, '"', length));
        std::size_t const until = quote ? static_cast<std::size_t>(quote - begin) : length;
        auto const* backslash = static_cast<char const*>(std::memchr(begin, '\\', until));
        return from + (backslash ? static_cast<std::size_t>(backslash - begin) : until);
    }

    void append_lowered(std::string_view run) {
        std::size_t const at = m_block.size();
        m_block.append(run);
        m_beyond_ascii = lower_ascii(m_block.data() + at, run.size()) || m_beyond_ascii;
    }

    bool block_may_contain() const {
        // memmem skips ahead, where a plain find stops at every first letter of the needle.
        if (::memmem(m_block.data(), m_block.size(), m_needle.data(), m_needle.size()))
            return true;
        return m_beyond_ascii && std::ranges::any_of(folding_to_ascii, [&](std::string_view bytes) { return m_block.find(bytes) != std::string::npos; });
    }

    // One value; its strings join the block's text when `text` holds. Containers keep their own stack, so
    // that deep nesting costs memory in proportion to the text, never the call stack.
    bool value(bool text) {
        struct Open {
            bool object;
            bool text;
        };
        std::vector<Open> open;
        bool current = text;
        while (true) {
            skip_space();
            if (m_position >= m_text.size())
                return false;
            char const c = m_text[m_position];
            if (c == '{' || c == '[') {
                ++m_position;
                open.push_back({ c == '{', current });
                skip_space();
                if (take(c == '{' ? '}' : ']')) {
                    open.pop_back();
                } else if (c == '{') {
                    if (!member_key(current))
                        return false;
                    continue;
                } else {
                    continue;
                }
            } else if (c == '"') {
                if (!(current ? read_string() : skip_string()))
                    return false;
            } else if (!skip_scalar()) {
                return false;
            }
            // A value ended: go on in the innermost open container, or finish.
            while (true) {
                if (open.empty())
                    return true;
                skip_space();
                Open const& innermost = open.back();
                if (take(',')) {
                    current = innermost.text;
                    if (innermost.object && !member_key(current))
                        return false;
                    break;
                }
                if (!take(innermost.object ? '}' : ']'))
                    return false;
                open.pop_back();
            }
        }
    }

    // Reads "key": inside an object whose strings are text when `text` holds; only the "content" and
    // "text" members carry text on.
    bool member_key(bool& text) {
        skip_space();
        std::size_t const start = m_position;
        if (!skip_string())
            return false;
        std::string_view const key = m_text.substr(start, m_position - start);
        // A key written with escapes is taken for text: only the page's reader knows what it spells.
        text = text && (key == "\"content\"" || key == "\"text\"" || key.find('\\') != std::string_view::npos);
        skip_space();
        return take(':');
    }

    bool read_string() {
        if (!take('"'))
            return false;
        while (m_position < m_text.size()) {
            // The run up to the next quote or backslash is copied in one go. Control characters are not
            // looked for: a text holding one is no JSON, and the page finds nothing in it either.
            std::size_t const start = m_position;
            m_position = run_end(start);
            append_lowered(m_text.substr(start, m_position - start));
            if (m_position >= m_text.size())
                return false;
            char const c = m_text[m_position++];
            if (c == '"')
                return true;
            if (m_position >= m_text.size())
                return false;
            char const escape = m_text[m_position++];
            switch (escape) {
            case '"': m_block += '"'; break;
            case '\\': m_block += '\\'; break;
            case '/': m_block += '/'; break;
            case 'b': m_block += '\b'; break;
            case 'f': m_block += '\f'; break;
            case 'n': m_block += '\n'; break;
            case 'r': m_block += '\r'; break;
            case 't': m_block += '\t'; break;
            case 'u': {
                auto code = read_hex4();
                if (!code)
                    return false;
                std::uint32_t value = *code;
                if (value >= 0xD800 && value < 0xDC00 && m_text.substr(m_position, 2) == "\\u") {
                    std::size_t const mark = m_position;
                    m_position += 2;
                    auto const low = read_hex4();
                    if (low && *low >= 0xDC00 && *low < 0xE000)
                        value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
                    else
                        m_position = mark;
                }
                // A lone surrogate stays a three-byte sequence: it is no ASCII, so it matches nothing.
                if (value < 0x80) {
                    char const ascii = static_cast<char>(value);
                    append_lowered(std::string_view(&ascii, 1));
                } else {
                    json::append_code_point(m_block, value);
                    m_beyond_ascii = true;
                }
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    std::optional<std::uint32_t> read_hex4() {
        if (m_text.size() - m_position < 4)
            return std::nullopt;
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            int const digit = framework::hex_value(static_cast<unsigned char>(m_text[m_position++]));
            if (digit < 0)
                return std::nullopt;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return code;
    }

    bool skip_string() {
        if (!take('"'))
            return false;
        while (m_position < m_text.size()) {
            m_position = run_end(m_position);
            if (m_position >= m_text.size())
                return false;
            char const c = m_text[m_position++];
            if (c == '"')
                return true;
            ++m_position;  // the escaped character
        }
        return false;
    }

    // Numbers, true, false and null: their letters are skipped, checked no further.
    bool skip_scalar() {
        std::size_t const start = m_position;
        while (m_position < m_text.size()) {
            char const c = m_text[m_position];
            bool const part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
            if (!part)
                break;
            ++m_position;
        }
        return m_position > start;
    }

    void skip_space() {
        while (m_position < m_text.size() && (m_text[m_position] == ' ' || m_text[m_position] == '\n' || m_text[m_position] == '\r' || m_text[m_position] == '\t'))
            ++m_position;
    }

    bool take(char c) {
        if (m_position < m_text.size() && m_text[m_position] == c) {
            ++m_position;
            return true;
        }
        return false;
    }

    std::string_view m_text;
    std::string_view m_needle;
    std::size_t m_position = 0;
    std::string m_block;
    bool m_beyond_ascii = false;  // whether the block's text holds a byte beyond ASCII
};

bool is_printable_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool file_may_contain(std::string const& path, std::string_view needle) {
    auto const text = container::read_container_document(path);
    if (!text || !*text || (*text)->size() > searched_document_length)
        return true;
    return document_text_may_contain(**text, needle);
}

}

bool document_text_may_contain(std::string_view document_json, std::string_view needle) {
    return BlockScanner(document_json, needle).may_contain();
}

std::vector<std::string> documents_may_contain(std::vector<std::string> const& paths, std::string_view needle) {
    if (needle.empty() || !is_printable_ascii(needle))
        return paths;
    std::vector<char> kept(paths.size(), 0);
    std::atomic<std::size_t> next = 0;
    auto const work = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < paths.size();)
            kept[index] = file_may_contain(paths[index], needle);
    };
    // Reading and unpacking dominate: a few threads share the list; the calling one works too.
    std::size_t const helpers = std::min<std::size_t>({ std::max(1u, std::thread::hardware_concurrency()), 8, (paths.size() + 15) / 16 });
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < helpers; ++i)
            threads.emplace_back(work);
        work();
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (kept[i])
            out.push_back(paths[i]);
    return out;
}

}
