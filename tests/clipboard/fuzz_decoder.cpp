// libFuzzer target of the clipboard commands' image decoder: any bytes as an image sent by the page.
// Built and run by hand, from the repository's top folder:
//   clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -g -O1 -fsanitize=fuzzer,address,undefined \
//     -I. $(pkg-config --cflags gdk-pixbuf-2.0) tests/clipboard/fuzz_decoder.cpp src/clipboard_decoder.cpp \
//     $(pkg-config --libs gdk-pixbuf-2.0) -o build/fuzz_clipboard_decoder
//   build/fuzz_clipboard_decoder -max_total_time=180 -max_len=4096 tests/clipboard/fuzz_seeds
#include "src/clipboard_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    auto const picture = vellora::clipboard::decode_image(std::string_view(reinterpret_cast<char const*>(data), size));
    if (picture) {
        // A picture has pixels, four bytes each, and stays within the size limit.
        if (picture->width <= 0 || picture->height <= 0 || picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4)
            __builtin_trap();
        if (static_cast<long long>(picture->width) * picture->height > vellora::clipboard::max_picture_pixels)
            __builtin_trap();
    } else if (!picture.error().starts_with("Undecodable image: ")) {
        __builtin_trap();
    }
    return 0;
}
