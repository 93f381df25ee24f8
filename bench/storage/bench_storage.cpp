// Document storage against the ordinary tools that do the same work, on the same data, in one run:
//   stage and commit a 50 MB file              cp + sync
//   key and clean marker of a 5 MB text        SHA-256 of the same bytes in this process (OpenSSL)
//   pack a working folder (5 MB + 200 images)  zip -0 -q -X
//   open that container into a working folder  unzip -q
// Ours and the peer run in turns, one run each, so that drift on a shared machine falls on both. Each
// figure is the median of several timed runs after one untimed run of each. Run:
//   build/bench/storage/bench_storage [runs]

#include "src/document/cache.h"
#include "src/document/container.h"
#include "src/document/images.h"

#include <openssl/evp.h>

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
#include <unistd.h>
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

struct Task {
    std::function<void()> run;
    std::function<void()> prepare = [] { };
};

double elapsed_ms(Task const& task) {
    task.prepare();
    auto const start = std::chrono::steady_clock::now();
    task.run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median times of ours and the peer's in milliseconds, timed in turns: one untimed run of each, then
// `runs` rounds of one run of each; `prepare` runs untimed before each run.
std::pair<double, double> in_turns(int runs, Task const& ours, Task const& theirs) {
    (void)elapsed_ms(ours);
    (void)elapsed_ms(theirs);
    std::vector<double> our_times, their_times;
    for (int i = 0; i < runs; ++i) {
        our_times.push_back(elapsed_ms(ours));
        their_times.push_back(elapsed_ms(theirs));
    }
    return { median(our_times), median(their_times) };
}

// The peer of the key and the clean marker: the SHA-256 of the same bytes, in this process.
void openssl_sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        std::exit(1);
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
        auto const [ours, theirs] = in_turns(runs, { [&] {
            auto const staging = cache::staging_path(app, "vellor-document", "vellor");
            std::ofstream(*staging, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            check(cache::commit_staged_file(*staging, destination));
        } }, { [&] {
            run({ "cp", source.string(), (root / "large-copied.bin").string() });
            run({ "sync" });
        } });
        report("stage + commit 50 MB", ours, "cp + sync", theirs);
    }

    // The key and the clean marker of a 5 MB text, against the SHA-256 of the same text in this process.
    {
        std::string const text = document_text(5u << 20);
        fs::path const folder = root / "folder";
        fs::create_directories(folder);
        Task const digest { [&] { openssl_sha256(text); } };
        auto const [key, key_peer] = in_turns(runs, { [&] { (void)cache::key_for_path(text); } }, digest);
        auto const [marked, marker_peer] = in_turns(runs, { [&] {
            check(cache::mark_clean(folder, text));
            if (!cache::is_clean(folder, text))
                std::exit(1);
        } }, digest);
        report("key of a 5 MB text", key, "SHA-256 (OpenSSL)", key_peer);
        report("clean marker written and checked, 5 MB", marked, "SHA-256 (OpenSSL)", marker_peer);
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

        fs::path const zipped = root / "book.zip";
        std::vector<std::string> zip_command { "zip", "-0", "-q", "-X", zipped.string(), "manifest.json", "document.json" };
        for (auto const& name : container::referenced_assets(text))
            zip_command.push_back("assets/" + name);
        auto const [packed, zip] = in_turns(runs, { [&] { check(container::pack_working_copy(app, folder, path)); } },
            { [&] {
                 fs::path const here = fs::current_path();
                 fs::current_path(folder);
                 run(zip_command);
                 fs::current_path(here);
             },
                [&] { fs::remove(zipped); } });
        report("pack 5 MB + 200 images of 100 KB", packed, "zip -0 -q -X", zip);

        // Each open starts from no working folder, so that every image is unpacked.
        std::error_code error;
        auto const fresh = [&] { fs::remove_all(root / "data", error); };
        auto const open = [&] {
            auto const result = container::open_working_copy(app, path);
            if (!result) {
                std::cerr << result.error() << '\n';
                std::exit(1);
            }
        };
        fs::path const unpacked = root / "unzipped";
        Task const unzip { [&] { run({ "unzip", "-q", "-o", path, "-d", unpacked.string() }); }, [&] { fs::remove_all(unpacked, error); } };
        auto const [opened, unzipped] = in_turns(runs, { open, fresh }, unzip);
        report("open 5 MB + 200 images of 100 KB", opened, "unzip -q", unzipped);

        // What flushing every unpacked image would add to an open: packing checks each image against its
        // name and takes a damaged one from the document file again, which makes that flush unnecessary.
        auto const [flushed, unzipped_again] = in_turns(runs, { [&] {
            open();
            for (auto const& entry : fs::directory_iterator(folder / "assets")) {
                int const fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::fsync(fd) != 0)
                    std::exit(1);
                ::close(fd);
            }
        }, fresh }, unzip);
        report("open as above, every image flushed", flushed, "unzip -q", unzipped_again);
    }

    std::error_code error;
    fs::remove_all(root, error);
}
