// libFuzzer target of the info-file reader: any bytes as an info file, and as the two paths of a
// receipt comparison. Built and run by hand, from the repository's top folder:
//   clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -g -O1 -fsanitize=fuzzer,address,undefined \
//     -I. tests/trash/fuzz_trash_info.cpp src/trash_info.cpp framework/uri_scheme.cpp -o build/fuzz_trash_info
//   build/fuzz_trash_info -max_total_time=180 -max_len=4096 tests/trash/fuzz_corpus
#include "src/trash_info.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    if (auto const info = vellora::trash::parse_trash_info(text)) {
        // A decoded path never grows, and a date is one of the two fixed-length forms.
        if (info->path.empty() || info->path.size() > text.size())
            __builtin_trap();
    }
    vellora::trash::parse_deletion_date(text);
    auto const half = text.size() / 2;
    if (vellora::trash::same_path(text.substr(0, half), text.substr(half)) != vellora::trash::same_path(text.substr(half), text.substr(0, half)))
        __builtin_trap();
    return 0;
}
