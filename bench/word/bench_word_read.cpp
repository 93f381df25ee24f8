// Reads a Word file as the program's read_word_document does (parts inflated, images stored by content),
// writes the parts' record for the page's reader and prints the milliseconds the reading took.
#include "src/document/word.h"

#include <chrono>
#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <file.docx> <working folder> <parts.json>\n", argv[0]);
        return 2;
    }
    auto const start = std::chrono::steady_clock::now();
    auto const result = vellora::document::import_word_document(argv[1], argv[2]);
    auto const elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    std::ofstream(argv[3], std::ios::binary) << result->to_json();
    std::printf("%.3f\n", elapsed);
    return 0;
}
