#pragma once

// Fixtures of the document storage tests: an application handle over temporary folders, file helpers, a
// ZIP writer of our own for hostile archives (duplicate names, patched flags and checksums, lying sizes),
// and a runner for ordinary ZIP tools.

#include "framework/app_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::document::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it (immutable
// attributes cleared first) when the fixture ends.
class TempDir {
public:
    TempDir();
    explicit TempDir(fs::path const& parent);
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    fs::path const& path() const { return m_path; }
    fs::path operator/(std::string_view name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Data and cache folders inside one temporary folder, either of which can be made unresolvable.
class TestApp : public framework::AppHandle {
public:
    TestApp();
    explicit TestApp(fs::path cache_parent);

    Result<fs::path> app_data_dir() const override;
    Result<fs::path> app_cache_dir() const override;
    std::string package_version() const override { return version; }

    fs::path data_dir() const { return m_root.path() / "data"; }
    fs::path cache_dir() const { return m_cache_parent / "cache"; }
    fs::path documents() const { return data_dir() / "documents"; }
    fs::path staging() const { return cache_dir() / "staging"; }
    fs::path const& root() const { return m_root.path(); }

    bool data_fails = false;
    bool cache_fails = false;
    std::string version = "1.0.3";

private:
    TempDir m_root;
    fs::path m_cache_parent;
};

void write_file(fs::path const& path, std::string_view bytes);
std::string read_file(fs::path const& path);
std::vector<std::string> names_in(fs::path const& folder);
std::string sha256_hex(std::string_view bytes);

// Sets or clears the immutable attribute, which even root cannot get past: a file that cannot be removed.
bool set_immutable(fs::path const& path, bool immutable);

// Runs a program (no shell) and answers its exit status, or nullopt when it cannot be started.
std::optional<int> run(std::vector<std::string> const& argv, std::string* output = nullptr);
bool have_program(std::string const& name);
// Whether `unzip -t` finds the archive whole; a missing unzip fails the check rather than passing it.
// Inline, since support.cpp is also linked into helper programs without GoogleTest.
inline ::testing::AssertionResult unzip_accepts(std::string const& path) {
    if (!have_program("unzip"))
        return ::testing::AssertionFailure() << "unzip is missing: scripts/install-deps installs it";
    std::string output;
    if (run({ "unzip", "-t", "-q", path }, &output) != 0)
        return ::testing::AssertionFailure() << "unzip -t " << path << " failed: " << output;
    return ::testing::AssertionSuccess();
}

std::uint32_t crc32(std::string_view bytes);

// A ZIP archive written byte by byte, so that tests can make what ordinary writers refuse to.
struct ZipEntry {
    std::string name;
    std::string data;          // stored as it is (method 0) unless `deflated` holds compressed bytes
    std::optional<std::string> deflated;  // raw deflate stream, method 8
    std::uint16_t flags = 0;   // general-purpose bits, 1 = encrypted
    std::optional<std::uint32_t> crc;  // a wrong CRC-32, to be checked on reading
    std::optional<std::uint32_t> declared_size;  // a lying uncompressed size
};
std::string build_zip(std::vector<ZipEntry> const& entries);

// One entry of an archive as its central directory and local header record it.
struct ZipRecord {
    std::string name;
    std::uint16_t made_by = 0, flags = 0, method = 0, dos_time = 0, dos_date = 0;
    std::uint32_t crc = 0, compressed_size = 0, size = 0, attributes = 0;
    std::uint16_t local_extra = 0, central_extra = 0;
    std::size_t local_offset = 0, central_offset = 0, data_offset = 0;  // where its records and bytes start
    std::string stored;  // the entry's bytes as stored
};
std::vector<ZipRecord> read_zip_records(std::string const& archive);
std::vector<std::string> zip_names(std::string const& archive);

// The working folder of a document path, made with the given files.
fs::path make_working_folder(TestApp const& app, std::string const& path, std::optional<std::string> document,
    std::optional<std::string> manifest = std::nullopt);

// A raw deflate stream (zlib, no header) of the bytes repeated `times` times, made without holding the
// whole input.
std::string deflate_raw(std::string_view bytes, std::size_t times = 1);

}
