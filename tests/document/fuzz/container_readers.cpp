// libFuzzer target for the readers of document containers: the looks into a file, opening it into a
// working folder, and clearing its share record, which must all end in a value or a message, never read or
// write outside what they were given, and, when clearing writes a new container, give one that the reader
// opens with every entry it copied. See build.sh.

#include "src/document/cache.h"
#include "src/document/container.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vellora;
using namespace vellora::document;

namespace {

namespace fs = std::filesystem;

class FuzzApp : public framework::AppHandle {
public:
    explicit FuzzApp(fs::path root)
        : m_root(std::move(root)) { }
    Result<fs::path> app_data_dir() const override { return m_root / "data"; }
    Result<fs::path> app_cache_dir() const override { return m_root / "cache"; }
    std::string package_version() const override { return "1.0.3"; }

private:
    fs::path m_root;
};

// On the shared-memory file system where there is one: its flushes cost nothing, and every run flushes.
fs::path const& root() {
    static fs::path const folder = [] {
        std::error_code error;
        fs::path const parent = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (parent / "vellora-fuzz-container-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    FuzzApp const app(root());
    fs::path const document = root() / "book.vellor";
    fs::path const staging = root() / "cleared.vellor";
    {
        std::ofstream out(document, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    (void)container::read_container_document(document);
    (void)container::read_document_source(document);
    // Small limits, so that a hostile archive cannot make one run slow.
    (void)container::open_working_copy(app, document.string(), container::UnpackLimits { 64, 4 << 20 });

    auto const cleared = container::write_without_share(document, staging);
    if (cleared && *cleared && size > 0 && data[0] == 'P') {
        auto original = container::open_container(document);
        auto rewritten = container::open_container(staging);
        if (!original || !rewritten)
            std::abort();
        std::uint64_t copied = 0;
        for (std::uint64_t index = 0, count = document::zip::entry_count(original->archive.get()); index < count; ++index)
            copied += document::zip::entry_name(original->archive.get(), index) != "manifest.json";
        if (document::zip::entry_count(rewritten->archive.get()) != copied + 1)
            std::abort();
    }
    std::error_code error;
    fs::remove_all(root() / "data", error);
    fs::remove(staging, error);
    return 0;
}
