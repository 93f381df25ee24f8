#pragma once

// A quick look, for the explorer's search, at whether documents could hold a word: the page leaves out the
// containers that cannot before it reads any document whole. The look may keep a document that does not
// hold the word (the page then settles it), but never drops one that does. Called on a pool thread; the
// containers are read on several threads at once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::document {

// The longest `document.json` text, in bytes, that the look reads; a longer one is kept for the page.
inline constexpr std::size_t searched_document_length = 524288;

// Whether a top-level block of the `document.json` text could contain `needle` (printable ASCII in lower
// case) once its text is folded to lower case and to NFC. A block's text is the concatenation of its
// text strings (the strings under "content" and "text" members, never those of "type", "attrs" or
// "marks"), escapes decoded. True for a text that is not a JSON object or not well formed, and for a block
// holding one of the four characters that fold or normalise to ASCII (U+0130, U+037E, U+1FEF, U+212A).
bool document_text_may_contain(std::string_view document_json, std::string_view needle);

// The paths among `paths`, in their order, whose documents could hold `needle`. A path that is no readable
// container, has no document text or a text longer than `searched_document_length` is kept, and so is
// every path when the needle is empty or not printable ASCII.
std::vector<std::string> documents_may_contain(std::vector<std::string> const& paths, std::string_view needle);

}
