/*
 * Provides helpers for document tests. TempDir creates a folder that removes itself, clearing
 * immutable flags first. TestApp reports data and cache folders or fails on demand. Other helpers
 * read and write files, run programs with captured output, and build and parse ZIP archives by
 * hand. Because build_zip takes explicit overrides for CRC, size, flags and compressed bytes,
 * tests can craft malformed archives, and read_zip_records reads back header fields that tests can
 * check. make_working_folder lays out the per-document cache folder that the code under test
 * expects.
 */
#include "tests/document/support.h"

#include "src/document/cache.h"
#include "src/document/file_io.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

extern char** environ;

namespace vellora::document::testing {

// Uses TMPDIR when it is set and non-empty, and otherwise uses /tmp.
static fs::path system_temp() {
    char const* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

// Files flagged immutable cannot be deleted even by their owner, so the flags are cleared before
// removal. An iteration error stops the walk silently.
static void clear_immutable_below(fs::path const& root) {
    std::error_code error;
    set_immutable(root, false);
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
        set_immutable(it->path(), false);
}

TempDir::TempDir()
    : TempDir(system_temp()) { }

TempDir::TempDir(fs::path const& parent) {
    // mkdtemp replaces the XXXXXX in place, which is why it writes into the string's own buffer.
    // On failure the constructor throws, and no object exists.
    std::string pattern = (parent / "vellora-document-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed under " + parent.string());
    m_path = pattern;
}

// Errors are collected in error codes and ignored, so the destructor never throws. Owner
// permissions are added to the root so that remove_all can enter it.
TempDir::~TempDir() {
    clear_immutable_below(m_path);
    std::error_code error;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(m_path, error);
}

// Reads m_root, so this relies on m_root being constructed before m_cache_parent.
TestApp::TestApp()
    : m_cache_parent(m_root.path()) { }

TestApp::TestApp(fs::path cache_parent)
    : m_cache_parent(std::move(cache_parent)) { }

Result<fs::path> TestApp::app_data_dir() const {
    // data_fails and cache_fails let a test simulate a platform that cannot name these folders.
    if (data_fails)
        return failure("unknown path");
    return data_dir();
}

Result<fs::path> TestApp::app_cache_dir() const {
    if (cache_fails)
        return failure("unknown path");
    return cache_dir();
}

void write_file(fs::path const& path, std::string_view bytes) {
    // Creates any missing parent folders and truncates an existing file. The stream check catches
    // a failure to open and a failure to write, and both throw.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> names_in(fs::path const& folder) {
    std::vector<std::string> names;
    // A folder that is missing or unreadable yields an empty list, not an exception. The names are
    // sorted so that tests can compare them with fixed lists.
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string sha256_hex(std::string_view bytes) {
    return io::sha256_hex(bytes);
}

bool set_immutable(fs::path const& path, bool immutable) {
    // Opens read-only, which also works on directories. O_NONBLOCK keeps the open from waiting on
    // special files.
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the flags first so that only the immutable bit changes. The call returns false when
    // the filesystem lacks these flags or the process may not change them.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

std::optional<int> run(std::vector<std::string> const& argv, std::string* output) {
    std::vector<char*> arguments;
    for (auto const& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error both go to the pipe's write end, and the child drops the
    // read end.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    int const spawned = ::posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t count;
    while ((count = ::read(pipe_fds[0], buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(count));
    ::close(pipe_fds[0]);
    // A spawn failure returns nullopt after the pipe is drained, and output is left untouched.
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = text;
    // A child killed by a signal gives nullopt. Otherwise the result is its exit code, such as 0
    // or 1.
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

bool have_program(std::string const& name) {
    char const* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    // Checks each PATH folder for an executable with this name. Empty entries are skipped, not
    // treated as the current folder.
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::uint32_t crc32(std::string_view bytes) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<Bytef const*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string deflate_raw(std::string_view bytes, std::size_t times) {
    z_stream stream {};
    // A window size of -15 produces raw deflate with no zlib header or trailer, which is the form
    // ZIP method 8 stores.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::string buffer(1 << 16, '\0');
    // The input is fed `times` times and finished only on the last round, so "ab" with times 3
    // compresses "ababab". A times of 0 returns an empty string.
    for (std::size_t round = 0; round < times; ++round) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        int const flush = round + 1 == times ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Writes little-endian values, as every ZIP header field is stored.
static void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

static void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string build_zip(std::vector<ZipEntry> const& entries) {
    std::string archive, directory;
    for (auto const& entry : entries) {
        // Given deflated bytes are stored as method 8, and otherwise data is stored as method 0.
        // The CRC and uncompressed size come from data unless a test overrides them to build a
        // mismatching entry.
        std::string const& stored = entry.deflated ? *entry.deflated : entry.data;
        std::uint16_t const method = entry.deflated ? 8 : 0;
        std::uint32_t const crc = entry.crc.value_or(crc32(entry.data));
        std::uint32_t const size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
        // The offset is taken before the local header is written, because the central record must
        // point at that header.
        auto const offset = static_cast<std::uint32_t>(archive.size());
        // Local header.
        put32(archive, 0x04034b50);
        put16(archive, 20);
        put16(archive, entry.flags);
        put16(archive, method);
        // The time and date fields are fixed, so archives are byte-identical from run to run.
        put16(archive, 0);
        put16(archive, 0x21);
        put32(archive, crc);
        put32(archive, static_cast<std::uint32_t>(stored.size()));
        put32(archive, size);
        put16(archive, static_cast<std::uint32_t>(entry.name.size()));
        put16(archive, 0);
        archive += entry.name;
        archive += stored;
        // Central directory record.
        put32(directory, 0x02014b50);
        // The made-by value marks a Unix host, so the external attributes below hold a Unix mode
        // (regular file 0644) in their upper 16 bits.
        put16(directory, 0x031E);
        put16(directory, 20);
        put16(directory, entry.flags);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(stored.size()));
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0100644u << 16);
        put32(directory, offset);
        directory += entry.name;
    }
    // The central directory follows all entry data, and the end record gives its entry count, byte
    // size and start offset.
    auto const directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

static std::uint32_t get16(std::string const& bytes, std::size_t at) {
    // at() makes a read past the end throw std::out_of_range, so a truncated archive fails loudly
    // rather than reading beyond it.
    return static_cast<unsigned char>(bytes.at(at)) | (static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

static std::uint32_t get32(std::string const& bytes, std::size_t at) {
    return get16(bytes, at) | (get16(bytes, at + 2) << 16);
}

std::vector<ZipRecord> read_zip_records(std::string const& archive) {
    // Finds the last end-of-central-directory signature. Its entry count is at offset 10 and the
    // directory start at offset 16.
    std::size_t end = archive.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos)
        throw std::runtime_error("no end of central directory");
    std::uint32_t const count = get16(archive, end + 10);
    std::size_t at = get32(archive, end + 16);
    std::vector<ZipRecord> records;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (get32(archive, at) != 0x02014b50)
            throw std::runtime_error("bad central directory record");
        ZipRecord record;
        record.made_by = static_cast<std::uint16_t>(get16(archive, at + 4));
        record.flags = static_cast<std::uint16_t>(get16(archive, at + 8));
        record.method = static_cast<std::uint16_t>(get16(archive, at + 10));
        record.dos_time = static_cast<std::uint16_t>(get16(archive, at + 12));
        record.dos_date = static_cast<std::uint16_t>(get16(archive, at + 14));
        record.crc = get32(archive, at + 16);
        record.compressed_size = get32(archive, at + 20);
        record.size = get32(archive, at + 24);
        std::uint32_t const name_length = get16(archive, at + 28);
        record.central_extra = static_cast<std::uint16_t>(get16(archive, at + 30));
        std::uint32_t const comment_length = get16(archive, at + 32);
        // Every central record has a fixed 46-byte part before its name. The external attributes
        // are at offset 38 and the local header offset at 42.
        record.attributes = get32(archive, at + 38);
        std::size_t const local = get32(archive, at + 42);
        record.name = archive.substr(at + 46, name_length);
        record.local_extra = static_cast<std::uint16_t>(get16(archive, local + 28));
        // The data starts after the 30-byte local header, the local name and the local extra
        // field. For a local header at 0 with the 13-byte name "document.json" and no extra field,
        // the data starts at 43.
        std::size_t const data = local + 30 + get16(archive, local + 26) + record.local_extra;
        record.local_offset = local;
        record.central_offset = at;
        record.data_offset = data;
        record.stored = archive.substr(data, record.compressed_size);
        records.push_back(std::move(record));
        at += 46 + name_length + record.central_extra + comment_length;
    }
    return records;
}

std::vector<std::string> zip_names(std::string const& archive) {
    std::vector<std::string> names;
    for (auto const& record : read_zip_records(archive))
        names.push_back(record.name);
    return names;
}

fs::path make_working_folder(TestApp const& app, std::string const& path, std::optional<std::string> document, std::optional<std::string> manifest) {
    // The folder is named by cache::key_for_path, and an assets subfolder is always created.
    // document.json and manifest.json are written only when given, so tests can leave either one
    // missing.
    fs::path const folder = app.documents() / cache::key_for_path(path);
    fs::create_directories(folder / "assets");
    if (document)
        write_file(folder / "document.json", *document);
    if (manifest)
        write_file(folder / "manifest.json", *manifest);
    return folder;
}

}
