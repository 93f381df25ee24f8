// libFuzzer target for the search's look into document texts: any bytes, with a needle made from their
// first bytes, must end in an answer without reading outside the text; and a document whose one block is
// the needle followed by the bytes as its text must always be kept, as must one holding the needle in
// capitals at any offset of those bytes. See build.sh.

#include "src/document/search.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    std::size_t const length = size == 0 ? 0 : 1 + data[0] % 8;
    std::string needle;
    for (char const c : bytes.substr(std::min<std::size_t>(size, 1), length))
        needle += static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    std::string_view const text = bytes.substr(std::min(size, 1 + length));
    if (needle.empty())
        needle = "a";
    (void)vellora::document::document_text_may_contain(text, needle);
    // The text, with its quotes and backslashes dropped, as the string after the needle.
    std::string tail;
    for (char const c : text)
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
            tail += c;
    if (!vellora::document::document_text_may_contain("{\"n1\":\"" + needle + tail + "\"}", needle))
        std::abort();
    // The needle in capitals anywhere in that text, which is lowered eight bytes at a time: kept as well.
    std::string upper;
    for (char const c : needle)
        upper += static_cast<char>(c - 'a' + 'A');
    std::size_t const at = tail.empty() ? 0 : data[0] % (tail.size() + 1);
    if (!vellora::document::document_text_may_contain("{\"n1\":\"" + tail.substr(0, at) + upper + tail.substr(at) + "\"}", needle))
        std::abort();
    return 0;
}
