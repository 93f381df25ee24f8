// libFuzzer target for the Word reader: any file must end in a result or one message, and a result must
// be valid JSON whose media names each stand for a file stored in the working folder. See build.sh.

#include "src/document/word.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vellora;
using namespace vellora::document;

namespace {

namespace fs = std::filesystem;

fs::path const& root() {
    static fs::path const folder = [] {
        std::error_code error;
        fs::path const parent = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (parent / "vellora-fuzz-word-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    fs::path const source = root() / "input.docx";
    fs::path const folder = root() / "working";
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(folder / "assets");
    auto const result = import_word_document(source, folder);
    if (result) {
        auto const parsed = nlohmann::json::parse(result->to_json(), nullptr, false);
        if (parsed.is_discarded())
            std::abort();
        for (auto const& [entry, asset] : result->media) {
            if (!fs::is_regular_file(folder / "assets" / asset))
                std::abort();
        }
    }
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}
