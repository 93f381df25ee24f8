// Document storage against the ordinary tools that do the same work, on the same data, in one run:
//   stage and commit a 50 MB file              cp + sync
//   key and clean marker of a 5 MB text        sha256sum
//   pack a working folder (5 MB + 200 images)  zip -0 -q -X
//   open that container into a working folder  unzip -q
// Each figure is the median of several timed runs after one untimed run. Run: build/bench/storage/bench_storage

#include "src/document/cache.h"
#include "src/document/container.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vellora;
using namespace vellora::document;

class BenchApp : public framework::AppHandle {
public:
    explicit BenchApp(fs::path root)
        : m_root(std::move(root)) { }
    Result<fs::path> app_data_dir() const override { return m_root / "data"; }
    Result<fs::path> app_cache_dir() const override { return m_root / "cache"; }
    std::string package_version() const override { return "1.0.3"; }

private:
    fs::path m_root;
};

void write_file(fs::path const& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// About `size` bytes of document JSON: paragraphs of words.
std::string document_text(std::size_t size) {
    static constexpr char const* words[] = { "the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "while", "writers", "draft" };
    std::string text = "{\"type\":\"doc\",\"content\":[";
    std::mt19937 generator(7);
    while (text.size() < size) {
        text += "{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"";
        for (int i = 0; i < 60; ++i) {
            text += words[generator() % 12];
            text += ' ';
        }
        text += "\"}]},";
    }
    text += "{\"type\":\"paragraph\"}]}";
    return text;
}

void run(std::vector<std::string> const& argv) {
    std::vector<char*> arguments;
    for (auto const& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // The tools' own output would only interleave with the table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int const spawned = ::posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::cerr << "cannot run " << argv[0] << '\n';
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << argv[0] << " failed\n";
        std::exit(1);
    }
}

void check(Result<void> const& result) {
    if (!result) {
        std::cerr << result.error() << '\n';
        std::exit(1);
    }
}

// The median time of `runs` calls of `task` in milliseconds; `prepare` runs untimed before each.
double median_ms(int runs, std::function<void()> const& task, std::function<void()> const& prepare = [] { }) {
    prepare();
    task();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        auto const start = std::chrono::steady_clock::now();
        task();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(std::string const& name, double ours, std::string const& peer, double theirs) {
    std::printf("%-44s %9.1f ms   %-22s %9.1f ms   ratio %.2f\n", name.c_str(), ours, peer.c_str(), theirs, ours / theirs);
}

}

int main(int argc, char** argv) {
    int const runs = argc > 1 ? std::atoi(argv[1]) : 7;
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "vellora-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    fs::path const root = pattern;
    BenchApp const app(root);

    // Stage and commit a 50 MB file, against cp + sync of the same bytes.
    {
        std::string const bytes = random_bytes(50u << 20, 1);
        fs::path const source = root / "large.bin";
        write_file(source, bytes);
        fs::path const destination = root / "large-committed.bin";
        double const ours = median_ms(runs, [&] {
            auto const staging = cache::staging_path(app, "vellor-document", "vellor");
            std::ofstream(*staging, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            check(cache::commit_staged_file(*staging, destination));
        });
        double const theirs = median_ms(runs, [&] {
            run({ "cp", source.string(), (root / "large-copied.bin").string() });
            run({ "sync" });
        });
        report("stage + commit 50 MB", ours, "cp + sync", theirs);
    }

    // The key and the clean marker of a 5 MB text, against sha256sum of the same text.
    {
        std::string const text = document_text(5u << 20);
        fs::path const file = root / "document.json";
        write_file(file, text);
        fs::path const folder = root / "folder";
        fs::create_directories(folder);
        double const key = median_ms(runs, [&] { (void)cache::key_for_path(text); });
        double const marked = median_ms(runs, [&] {
            check(cache::mark_clean(folder, text));
            if (!cache::is_clean(folder, text))
                std::exit(1);
        });
        double const theirs = median_ms(runs, [&] { run({ "sha256sum", file.string() }); });
        report("key of a 5 MB text", key, "sha256sum", theirs);
        report("clean marker written and checked, 5 MB", marked, "sha256sum", theirs);
    }

    // Pack a working folder of a 5 MB document.json and 200 images of 100 KB, against zip -0 of the same
    // files; open the container into a fresh working folder, against unzip.
    {
        std::string const path = (root / "book.vellor").string();
        fs::path const folder = *cache::ensure_working_folder(app, cache::key_for_path(path));
        std::string text = document_text(5u << 20);
        for (std::uint32_t i = 0; i < 200; ++i) {
            std::string const image = random_bytes(100u << 10, 100 + i);
            std::string const name = *store_asset(folder, image, "png");
            text.insert(text.size() - 2, ",{\"type\":\"image\",\"attrs\":{\"src\":\"assets/" + name + "\"}}");
        }
        check(cache::write_working_document(folder, text));
        check(cache::write_working_manifest(folder, Manifest::create("1.0.3", std::nullopt, std::nullopt, std::nullopt).to_json()));

        double const packed = median_ms(runs, [&] { check(container::pack_working_copy(app, folder, path)); });
        fs::path const zipped = root / "book.zip";
        std::vector<std::string> zip_command { "zip", "-0", "-q", "-X", zipped.string(), "manifest.json", "document.json" };
        for (auto const& name : container::referenced_assets(text))
            zip_command.push_back("assets/" + name);
        double const zip = median_ms(
            runs, [&] {
                fs::path const here = fs::current_path();
                fs::current_path(folder);
                run(zip_command);
                fs::current_path(here);
            },
            [&] { fs::remove(zipped); });
        report("pack 5 MB + 200 images of 100 KB", packed, "zip -0 -q -X", zip);

        // Each open starts from no working folder, so that every image is unpacked.
        std::error_code error;
        auto const fresh = [&] { fs::remove_all(root / "data", error); };
        double const opened = median_ms(
            runs, [&] {
                auto const result = container::open_working_copy(app, path);
                if (!result) {
                    std::cerr << result.error() << '\n';
                    std::exit(1);
                }
            },
            fresh);
        fs::path const unpacked = root / "unzipped";
        double const unzip = median_ms(runs, [&] { run({ "unzip", "-q", "-o", path, "-d", unpacked.string() }); }, [&] { fs::remove_all(unpacked, error); });
        report("open 5 MB + 200 images of 100 KB", opened, "unzip -q", unzip);
    }

    std::error_code error;
    fs::remove_all(root, error);
}
