#include "src/document/container.h"

#include "src/document/cache.h"
#include "src/document/file_io.h"
#include "src/document/images.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vellora::document::container {

namespace fs = std::filesystem;
using io::system_message;

static constexpr std::string_view share_marker = "<!-- vellor:share ";
static constexpr std::uint64_t zip32_limit = 0xFFFFFFFF;

static std::unexpected<std::string> read_document_failure(int error) {
    return failure("Failed to read the document: " + system_message(error));
}

static std::unexpected<std::string> damaged(std::string_view description) {
    return failure(document_damaged_error(description));
}

// Why a container's body makes it a damaged document rather than a new one, or none when it is usable:
// a container that holds entries but no "document.json", or one whose entry is empty or an object
// without members, was cut short or written wrongly. Opening it as an empty document would let the first
// save replace what it still holds (its images, its manifest) with one empty paragraph.
static std::optional<std::string_view> unusable_body(std::optional<std::string> const& document, std::uint64_t entries) {
    if (!document)
        return entries > 0 ? std::optional<std::string_view>("document.json is missing") : std::nullopt;
    auto const is_json_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::string_view body = *document;
    while (!body.empty() && is_json_space(body.front()))
        body.remove_prefix(1);
    while (!body.empty() && is_json_space(body.back()))
        body.remove_suffix(1);
    if (body.empty())
        return "document.json is empty";
    if (body.front() == '{' && body.back() == '}') {
        body = body.substr(1, body.size() - 2);
        if (std::all_of(body.begin(), body.end(), is_json_space))
            return "document.json holds no blocks";
    }
    return std::nullopt;
}

static std::unexpected<std::string> write_document_failure(std::string_view description) {
    return failure("Failed to write the document: " + std::string(description));
}

// Opens a document file for reading; a folder is refused as the read of it would be.
static Result<io::UniqueFd> open_document(fs::path const& path) {
    auto file = io::open_file(path, O_RDONLY);
    if (!file)
        return read_document_failure(file.error());
    struct stat status {};
    if (::fstat(file->get(), &status) != 0)
        return read_document_failure(errno);
    if (S_ISDIR(status.st_mode))
        return read_document_failure(EISDIR);
    return std::move(*file);
}

// An entry that inflates more than a thousandfold, once past 64 MiB, is taken for a decompression bomb:
// images barely compress and document text perhaps tenfold, and the stored entries this program writes
// never inflate at all.
static constexpr std::uint64_t bomb_floor = 64ull << 20;
static constexpr std::uint64_t bomb_ratio = 1000;
static constexpr std::string_view bomb_description = "invalid Zip archive: an entry inflates to more than 1000 times its compressed size";

static bool inflates_like_a_bomb(std::uint64_t inflated, zip::EntrySizes const& sizes) {
    // The compressed size is bounded by the file's, far below where the product could overflow.
    return inflated > bomb_floor && sizes.compressed <= UINT64_MAX / bomb_ratio && inflated > bomb_ratio * sizes.compressed;
}

// Why an image could not be unpacked: `guards_the_disk` for the refusals that keep a hostile container
// from filling the disk, after which the open takes back what it wrote.
struct UnpackError {
    std::string message;
    bool guards_the_disk = false;
};

// Free bytes of the file system a folder is on, for an unprivileged writer; none when unknown.
static std::optional<std::uint64_t> free_space(fs::path const& folder) {
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

// Streams an image entry into <assets>/<name> through a temporary file and a rename, so that a reader
// never meets a half-written image under its name. The images are not flushed one by one: they are
// copies of what the document file holds, and packing checks every image against its name before it
// writes it back, taking a damaged one from the document file again. `budget` is what the open may still
// unpack; the bytes written are taken from it. With `expected_sha256`, bytes that hash to anything else
// are not put in place. Answers whether the image was written.
static std::expected<bool, UnpackError> unpack_image(zip_file_t* entry, fs::path const& target, zip::EntrySizes const& sizes, std::uint64_t& budget,
    std::optional<std::string_view> expected_sha256 = std::nullopt) {
    // Equal names mean equal bytes: an image in place is not read again, unless its size shows that it
    // is not the image the entry holds (a power loss can leave a renamed file empty).
    struct stat existing {};
    bool const present = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (present && !expected_sha256 && static_cast<std::uint64_t>(existing.st_size) == sizes.size)
        return false;
    auto const refuse = [](std::string message) { return std::unexpected(UnpackError { std::move(message), true }); };
    if (inflates_like_a_bomb(sizes.size, sizes))
        return refuse(document_damaged_error(bomb_description));
    if (auto const space = free_space(target.parent_path()); space && sizes.size > *space)
        return refuse("Failed to unpack an image: " + system_message(ENOSPC));

    fs::path const temporary = cache::temp_path_for(target);
    std::optional<std::string> refusal;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(nullptr, EVP_MD_CTX_free);
    if (expected_sha256) {
        hash.reset(EVP_MD_CTX_new());
        if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
            return std::unexpected(UnpackError { "Failed to unpack an image: " + system_message(ENOMEM) });
    }
    auto const copy = [&]() -> Result<void> {
        auto out = io::open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC);
        if (!out)
            return failure(system_message(out.error()));
        std::string buffer(256 << 10, '\0');
        std::uint64_t written = 0;
        while (true) {
            std::size_t const count = VELLORA_TRY(zip::read_entry(entry, buffer.data(), buffer.size()));
            if (count == 0)
                break;
            written += count;
            // An entry that inflates beyond the size its directory declares is damaged: it is stopped at
            // once, not when it has written a thousandfold of its compressed bytes.
            if (written > sizes.size) {
                refusal = document_damaged_error("invalid Zip archive: an entry inflates beyond the size its directory declares");
                return failure(*refusal);
            }
            if (inflates_like_a_bomb(written, sizes)) {
                refusal = document_damaged_error(bomb_description);
                return failure(*refusal);
            }
            if (count > budget) {
                refusal = document_damaged_error("invalid Zip archive: the entries unpack to more than the size of any document");
                return failure(*refusal);
            }
            budget -= count;
            if (hash && EVP_DigestUpdate(hash.get(), buffer.data(), count) != 1)
                return failure(system_message(ENOMEM));
            if (auto stored = io::write_all(out->get(), std::string_view(buffer.data(), count)); !stored) {
                if (stored.error() == ENOSPC)
                    refusal = "Failed to unpack an image: " + system_message(ENOSPC);
                return failure(system_message(stored.error()));
            }
        }
        if (hash) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
                return failure(system_message(ENOMEM));
            if (io::hex(std::string_view(reinterpret_cast<char const*>(digest), length)) != *expected_sha256)
                return failure("the document file's copy of the image does not match its name either");
        }
        if (auto closed = out->close(); !closed)
            return failure(system_message(closed.error()));
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return failure(system_message(errno));
        return {};
    };
    auto const copied = copy();
    if (copied)
        return true;
    io::remove_quietly(temporary);
    if (refusal)
        return refuse(*refusal);
    // Another writer may have stored the same image meanwhile.
    if (!present && !expected_sha256 && io::is_regular_file(target))
        return false;
    return std::unexpected(UnpackError { "Failed to unpack an image: " + copied.error() });
}

Result<DocumentFile> read_document_file(fs::path const& path) {
    auto file = VELLORA_TRY(open_document(path));
    // The first two bytes decide a container; its content is read again through the archive reader.
    std::string head(2, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t const count = ::read(file.get(), head.data() + got, head.size() - got);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return read_document_failure(errno);
        }
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    head.resize(got);
    if (got == 0)
        return DocumentFile { DocumentFile::Empty {} };
    if (head == "PK")
        return DocumentFile { DocumentFile::Container {} };
    auto rest = io::read_to_end(file.get());
    if (!rest)
        return read_document_failure(rest.error());
    std::string text = head + *rest;
    if (!io::is_valid_utf8(text))
        return failure("The file is not a document.");
    return DocumentFile { DocumentFile::Text { std::move(text) } };
}

Result<OpenedContainer> open_container(fs::path const& path) {
    auto file = VELLORA_TRY(open_document(path));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return read_document_failure(errno);
    auto archive = zip::open_for_reading(file.get());
    if (!archive)
        return damaged(archive.error());
    (void)file.release();  // the archive owns the descriptor now
    return OpenedContainer { std::move(*archive), static_cast<std::uint64_t>(status.st_size) };
}

std::string document_damaged_error(std::string_view description) {
    return "The document is damaged: " + std::string(description);
}

zip::EntrySizes entry_sizes(OpenedContainer const& container, std::uint64_t index) {
    auto sizes = zip::entry_sizes(container.archive.get(), index);
    // No entry holds more compressed bytes than the file: a larger claim must not excuse a bomb.
    sizes.compressed = std::min(sizes.compressed, container.file_size);
    return sizes;
}

Result<std::string> read_container_entry(zip_file_t* entry, zip::EntrySizes const& sizes) {
    static constexpr std::string_view too_large = "invalid Zip archive: a text entry is larger than 256 MiB";
    if (sizes.size > max_text_entry_size)
        return damaged(too_large);
    if (inflates_like_a_bomb(sizes.size, sizes))
        return damaged(bomb_description);
    // The buffer grows as bytes arrive: the size the directory claims decides at most its first 1 MiB.
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(sizes.size, 1 << 20)) + 1, '\0');
    std::size_t used = 0;
    while (true) {
        if (used == text.size())
            text.resize(std::min<std::size_t>(text.size() * 2, max_text_entry_size + 1));
        auto const count = zip::read_entry(entry, text.data() + used, text.size() - used);
        if (!count)
            return damaged(count.error());
        if (*count == 0)
            break;
        used += *count;
        // The declared size may lie: what is read is bounded too.
        if (inflates_like_a_bomb(used, sizes))
            return damaged(bomb_description);
        if (used > max_text_entry_size)
            return damaged(too_large);
    }
    text.resize(used);
    if (!io::is_valid_utf8(text))
        return damaged("stream did not contain valid UTF-8");
    return text;
}

// Opens the entry of the given name and reads it as text; nullopt when the container has none.
static Result<std::optional<std::string>> read_named_entry(OpenedContainer& container, std::string_view name) {
    auto const index = zip::find_last(container.archive.get(), name);
    if (!index)
        return std::nullopt;
    auto entry = zip::open_entry(container.archive.get(), *index);
    if (!entry) {
        if (entry.error() == "specified file not found in archive")
            return std::nullopt;
        return damaged(entry.error());
    }
    return VELLORA_TRY(read_container_entry(entry->get(), entry_sizes(container, *index)));
}

Result<std::optional<Manifest>> read_container_manifest(OpenedContainer& container) {
    auto const text = VELLORA_TRY(read_named_entry(container, "manifest.json"));
    if (!text)
        return std::nullopt;
    return VELLORA_TRY(Manifest::from_json(*text));
}

Result<std::optional<std::string>> read_container_document(fs::path const& path) {
    auto const file = VELLORA_TRY(read_document_file(path));
    if (!std::holds_alternative<DocumentFile::Container>(file.content))
        return std::nullopt;
    auto container = VELLORA_TRY(open_container(path));
    return read_named_entry(container, "document.json");
}

Result<std::optional<Source>> read_document_source(fs::path const& path) {
    auto const file = VELLORA_TRY(read_document_file(path));
    if (!std::holds_alternative<DocumentFile::Container>(file.content))
        return std::nullopt;
    auto container = VELLORA_TRY(open_container(path));
    auto const manifest = VELLORA_TRY(read_container_manifest(container));
    if (!manifest)
        return std::nullopt;
    return manifest->source;
}

std::set<std::string> referenced_assets(std::string_view text) {
    static constexpr std::string_view prefix = "assets/";
    auto const is_name_character = [](char c) {
        return c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    std::set<std::string> names;
    std::size_t position = 0;
    while ((position = text.find(prefix, position)) != std::string_view::npos) {
        std::size_t const start = position + prefix.size();
        std::size_t end = start;
        while (end < text.size() && is_name_character(text[end]))
            ++end;
        std::string_view const candidate = text.substr(start, end - start);
        if (is_asset_name(candidate))
            names.emplace(candidate);
        position = end;
    }
    return names;
}

static std::function<void()> between_commit_and_marker;

void set_pack_seam(std::function<void()> seam) {
    between_commit_and_marker = std::move(seam);
}

// A reader of an open file for ContainerWriter.
static zip::ByteSource file_source(int fd) {
    return [fd](char* buffer, std::size_t size) -> Result<std::size_t> {
        while (true) {
            ssize_t const count = ::read(fd, buffer, size);
            if (count >= 0)
                return static_cast<std::size_t>(count);
            if (errno != EINTR)
                return failure("i/o error: " + system_message(errno));
        }
    };
}

// Puts the document file's copy of an image back into the working folder, when the file holds one whose
// bytes match its name.
static Result<void> restore_image(fs::path const& document_path, std::string const& name, fs::path const& target) {
    auto const file = VELLORA_TRY(read_document_file(document_path));
    if (!std::holds_alternative<DocumentFile::Container>(file.content))
        return failure("the document file holds no copy of it");
    auto container = VELLORA_TRY(open_container(document_path));
    auto const index = zip::find_last(container.archive.get(), "assets/" + name);
    if (!index)
        return failure("the document file holds no copy of it");
    auto entry = zip::open_entry(container.archive.get(), *index);
    if (!entry)
        return failure(entry.error());
    std::uint64_t budget = UINT64_MAX;
    auto const restored = unpack_image(entry->get(), target, entry_sizes(container, *index), budget, std::string_view(name).substr(0, 64));
    if (!restored)
        return failure(restored.error().message);
    return {};
}

FileState document_file_state(fs::path const& folder, fs::path const& document_path, std::initializer_list<std::string_view> known) {
    auto const recorded = cache::read_file_stamp(folder);
    auto const now = cache::stamp_file(document_path);
    if (!now)
        return FileState::Unchanged;  // the commit reports what keeps the file from being read
    if (!*now)
        return recorded ? FileState::Missing : FileState::Unchanged;
    if (!recorded || *recorded == **now)
        return FileState::Unchanged;
    // The stamp differs: the content decides whether the file still holds a text this program put there.
    auto const document = read_container_document(document_path);
    if (document && *document) {
        std::string const hash = io::sha256_hex(**document);
        for (auto const& text : known)
            if (text == hash)
                return FileState::Unchanged;
    }
    return FileState::Changed;
}

// What a pack does with an image of the working folder that is missing or does not hash to its name.
enum class ImageRepair {
    // The document file's copy is put back into the working folder and packed from there; a missing
    // image fails the pack.
    RestoreIntoFolder,
    // The document file's copy goes straight into the new container; the working folder is not written.
    TakeFromFile,
};

// Streams the document file's copy of an image into the new container, checked against its name. An entry
// that inflates beyond the size its directory declares stops the copy.
static Result<zip::Digest> add_image_from_file(zip::ContainerWriter& writer, fs::path const& document_path, std::string const& name, std::string const& entry_name,
    std::function<bool(std::uint64_t)> const& fits) {
    auto const file = VELLORA_TRY(read_document_file(document_path));
    if (!std::holds_alternative<DocumentFile::Container>(file.content))
        return failure("the document file holds no copy of it");
    auto container = VELLORA_TRY(open_container(document_path));
    auto const index = zip::find_last(container.archive.get(), entry_name);
    if (!index)
        return failure("the document file holds no copy of it");
    auto const sizes = entry_sizes(container, *index);
    if (!fits(sizes.size))
        return failure("i/o error: " + system_message(EFBIG));
    auto entry = zip::open_entry(container.archive.get(), *index);
    if (!entry)
        return failure(entry.error());
    std::uint64_t read_so_far = 0;
    auto const read = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        std::size_t const count = VELLORA_TRY(zip::read_entry(entry->get(), buffer, size));
        read_so_far += count;
        if (read_so_far > sizes.size)
            return failure(document_damaged_error("invalid Zip archive: an entry inflates beyond the size its directory declares"));
        return count;
    };
    return writer.add_stored_stream(entry_name, read, std::string_view(name).substr(0, 64));
}

// Writes a container of the manifest, the text and exactly the images the text refers to into `target`.
// The images come from the working folder's "assets" (when there is a folder), each only when its bytes
// hash to its name, so that a damaged file there (emptied by a power loss, say) never replaces the good
// copy in the document; `repair` says where a missing or damaged one is taken from instead.
static Result<void> write_container(fs::path const& target, std::optional<fs::path> const& folder, fs::path const& document_path, std::string_view manifest_json,
    std::string_view text, ImageRepair repair) {
    // The archive is written without the 64-bit extension: every entry, and the archive up to its central
    // directory, must fit 32-bit sizes. Counted before anything is written.
    std::uint64_t archive_size = 0;
    auto const fits = [&](std::string_view name, std::uint64_t size) {
        archive_size += 30 + name.size() + size;
        return size <= zip32_limit && archive_size <= zip32_limit;
    };
    auto const too_large = [] { return failure("Failed to save the document: i/o error: " + system_message(EFBIG)); };

    auto writer = zip::ContainerWriter::create(target);
    if (!writer)
        return failure("Failed to save the document: " + writer.error());
    if (!fits("manifest.json", manifest_json.size()) || !fits("document.json", text.size()))
        return too_large();
    if (auto added = writer->add_stored_bytes("manifest.json", manifest_json); !added)
        return failure("Failed to save the document: " + added.error());
    if (auto added = writer->add_stored_bytes("document.json", text); !added)
        return failure("Failed to save the document: " + added.error());
    auto const names = referenced_assets(text);
    if (names.size() + 2 > 0xFFFF)
        return too_large();
    for (auto const& name : names) {
        std::string const entry_name = "assets/" + name;
        std::string const damage = "An image of the document is damaged: " + entry_name + " does not hold the image its name stands for, and ";
        if (repair == ImageRepair::TakeFromFile) {
            if (folder) {
                auto file = io::open_file(*folder / "assets" / name, O_RDONLY);
                struct stat status {};
                if (file && ::fstat(file->get(), &status) == 0 && S_ISREG(status.st_mode)) {
                    if (!fits(entry_name, static_cast<std::uint64_t>(status.st_size)))
                        return too_large();
                    auto const added = writer->add_stored_stream(entry_name, file_source(file->get()), std::string_view(name).substr(0, 64));
                    if (!added)
                        return failure("Failed to save the document: " + added.error());
                    if (*added == zip::Digest::Matches)
                        continue;
                }
            }
            auto const added = add_image_from_file(*writer, document_path, name, entry_name, [&](std::uint64_t size) { return fits(entry_name, size); });
            if (!added)
                return failure("An image of the document is missing: " + added.error());
            if (*added == zip::Digest::Differs)
                return failure(damage + "the document file's copy of the image does not match its name either");
            continue;
        }
        fs::path const image = *folder / "assets" / name;
        // A damaged image is taken from the document file again, and only when that has no good copy does
        // the pack fail.
        for (int attempt = 0;; ++attempt) {
            auto file = io::open_file(image, O_RDONLY);
            if (!file)
                return failure("An image of the document is missing: " + system_message(file.error()));
            struct stat status {};
            if (::fstat(file->get(), &status) != 0)
                return failure("An image of the document is missing: " + system_message(errno));
            if (S_ISDIR(status.st_mode))
                return failure("An image of the document is missing: " + system_message(EISDIR));
            if (attempt == 0 && !fits(entry_name, static_cast<std::uint64_t>(status.st_size)))
                return too_large();
            auto const added = writer->add_stored_stream(entry_name, file_source(file->get()), std::string_view(name).substr(0, 64));
            if (!added)
                return failure("Failed to save the document: " + added.error());
            if (*added == zip::Digest::Matches)
                break;
            if (attempt > 0)
                return failure(damage + "the document file's copy of the image does not match its name either");
            if (auto restored = restore_image(document_path, name, image); !restored)
                return failure(damage + restored.error());
        }
    }
    if (auto finished = writer->finish(); !finished)
        return failure("Failed to save the document: " + finished.error());
    return {};
}

// Whether the document file may be overwritten with `text`: not when another program changed it (or
// moved it away) since this program last opened or packed it. Checked last, under the lock, so that a
// change made while the pack was being built is seen too.
static Result<void> check_file_unchanged(fs::path const& folder, std::string_view document_path, std::string_view text) {
    auto const marker = cache::read_working_file(folder / "clean");
    std::string const packed = io::sha256_hex(text);
    std::string_view const clean = marker && *marker ? std::string_view(**marker) : std::string_view(packed);
    auto const state = document_file_state(folder, document_path, { clean, packed });
    if (state == FileState::Changed)
        return failure(std::string(changed_message));
    if (state == FileState::Missing)
        return failure(std::string(vanished_message));
    return {};
}

Result<void> pack_working_copy(AppHandle const& app, fs::path const& folder, std::string_view document_path, WhenChanged when_changed, WhenMissing when_missing) {
    auto lock = cache::DocumentLock::acquire(folder.filename().native());
    VELLORA_TRY(lock.hold_across_processes(folder));
    fs::path const staging = VELLORA_TRY(cache::staging_path(app, "vellor-document", "vellor"));
    std::string const version = app.package_version();
    // From here on every failure deletes the staging file, whether or not it was made yet.
    auto const fail = [&](std::string message) {
        io::remove_quietly(staging);
        return failure(std::move(message));
    };

    auto document = cache::read_working_file(folder / "document.json");
    if (!document)
        return fail(document.error());
    if (!*document)
        return fail("The document has no working copy to save.");
    std::string const& text = **document;

    auto manifest_text = cache::read_working_file(folder / "manifest.json");
    if (!manifest_text)
        return fail(manifest_text.error());
    Manifest manifest = Manifest::create(version, std::nullopt, std::nullopt, std::nullopt);
    if (*manifest_text) {
        auto read = Manifest::from_json(**manifest_text);
        if (!read)
            return fail(read.error());
        manifest = std::move(*read);
        manifest.app = version;
    }

    if (auto written = write_container(staging, folder, document_path, manifest.to_json(), text, ImageRepair::RestoreIntoFolder); !written)
        return fail(written.error());

    if (when_changed == WhenChanged::Refuse)
        if (auto unchanged = check_file_unchanged(folder, document_path, text); !unchanged)
            return fail(unchanged.error());
    if (when_missing == WhenMissing::Refuse)
        if (auto const now = cache::stamp_file(document_path); now && !*now)
            return fail(std::string(vanished_message));
    // The commit flushes the staged container to the disk before it takes the document's place.
    if (auto committed = cache::commit_staged_file(staging, document_path); !committed)
        return fail(committed.error());
    if (between_commit_and_marker)
        between_commit_and_marker();
    // The marker names the text that was packed, not whatever the working copy holds by now.
    // The stamp first: a marker that cannot be written then leaves a stamp that still names this file.
    cache::record_file_stamp(folder, document_path);
    return cache::mark_clean(folder, text);
}

// The manifest the document has now: its working folder's, or else the document file's own.
static std::optional<Manifest> stored_manifest(std::optional<fs::path> const& folder, fs::path const& document_path) {
    if (folder)
        if (auto manifest = read_working_manifest(*folder))
            return manifest;
    auto const file = read_document_file(document_path);
    if (!file || !std::holds_alternative<DocumentFile::Container>(file->content))
        return std::nullopt;
    auto container = open_container(document_path);
    if (!container)
        return std::nullopt;
    auto manifest = read_container_manifest(*container);
    return manifest ? *manifest : std::nullopt;
}

Result<void> pack_document_text(AppHandle const& app, std::string_view document_path, std::string_view text, std::optional<Share> share, std::optional<std::string> view) {
    std::string const key = cache::key_for_path(document_path);
    auto lock = cache::DocumentLock::acquire(key);
    // Nothing is made in the data folder: it may be the one that is full.
    std::optional<fs::path> folder;
    if (auto found = cache::find_working_folder(app, key); found && *found)
        folder = std::move(**found);
    // A lock file that cannot be made there must not keep the words from the file: the threads of this
    // process are kept apart all the same, and the clean marker check below still sees another writer.
    if (folder)
        (void)lock.hold_across_processes(*folder);

    auto const stored = stored_manifest(folder, document_path);
    if (!view && stored)
        view = stored->view;
    Manifest const manifest = Manifest::create(app.package_version(), std::move(share), stored ? stored->source : std::nullopt, std::move(view));

    // Written beside the document, not in the staging folder: the data and cache folders may be on the
    // disk that is full.
    fs::path const temporary = cache::commit_temporary_for(fs::path(document_path));
    auto const fail = [&](std::string message) {
        io::remove_quietly(temporary);
        return failure(std::move(message));
    };
    if (auto written = write_container(temporary, folder, document_path, manifest.to_json(), text, ImageRepair::TakeFromFile); !written)
        return fail(written.error());
    if (folder)
        if (auto unchanged = check_file_unchanged(*folder, document_path, text); !unchanged)
            return fail(unchanged.error());
    if (auto committed = cache::commit_staged_file(temporary, document_path); !committed)
        return fail(committed.error());
    if (!folder)
        return {};

    // The file now holds newer words than the working copy. That copy goes first, so that neither the exit
    // flush nor the next open's recovery can put the older words back; only once it is gone may the stamp
    // and the clean marker name the packed text. Where it cannot be removed, the old stamp stays and the
    // exit flush refuses to pack over the file.
    if (::unlink((*folder / "document.json").c_str()) != 0 && errno != ENOENT)
        return {};
    (void)io::sync_directory(*folder);
    cache::record_file_stamp(*folder, document_path);
    (void)cache::mark_clean(*folder, text);
    return {};
}

Result<OpenDocumentResult> open_working_copy(AppHandle const& app, std::string_view document_path, UnpackLimits const& limits) {
    std::string key = cache::key_for_path(document_path);
    auto lock = cache::DocumentLock::acquire(key);
    auto file = VELLORA_TRY(read_document_file(document_path));
    if (auto* text = std::get_if<DocumentFile::Text>(&file.content))
        return OpenDocumentResult { OpenDocumentResult::Text { std::move(key), std::move(text->text) } };

    // What this open creates, so that a container refused for the disk's sake leaves nothing behind.
    fs::path const root = VELLORA_TRY(cache::documents_root(app));
    std::error_code error;
    bool const had_root = fs::exists(root, error);
    bool const had_folder = fs::exists(root / key, error);
    std::vector<fs::path> unpacked;
    auto const take_back = [&](std::string message) {
        for (auto const& image : unpacked)
            io::remove_quietly(image);
        std::error_code ignored;
        if (!had_folder)
            fs::remove_all(root / key, ignored);
        if (!had_root)
            fs::remove(root, ignored);
        return failure(std::move(message));
    };

    fs::path const folder = VELLORA_TRY(cache::ensure_working_folder(app, key));
    VELLORA_TRY(lock.hold_across_processes(folder));
    // Read again under the lock: another process may have replaced the file meanwhile.
    file = VELLORA_TRY(read_document_file(document_path));
    if (auto* text = std::get_if<DocumentFile::Text>(&file.content))
        return OpenDocumentResult { OpenDocumentResult::Text { std::move(key), std::move(text->text) } };

    std::optional<Manifest> manifest;
    std::optional<std::string> document;
    std::uint64_t entries = 0;
    if (std::holds_alternative<DocumentFile::Container>(file.content)) {
        auto container = VELLORA_TRY(open_container(document_path));
        zip_t* archive = container.archive.get();
        std::uint64_t const count = zip::entry_count(archive);
        entries = count;
        if (count > limits.max_entries)
            return damaged("invalid Zip archive: more entries than any document holds");
        std::uint64_t budget = limits.max_total_size;
        auto const take = [&](std::uint64_t size) {
            if (size > budget)
                return false;
            budget -= size;
            return true;
        };
        for (std::uint64_t index = 0; index < count; ++index) {
            // Every entry is opened, whatever its name: one that cannot be read fails the open.
            auto entry = zip::open_entry(archive, index);
            if (!entry)
                return damaged(entry.error());
            std::string_view const name = zip::entry_name(archive, index);
            if (name == "manifest.json" || name == "document.json") {
                std::string text = VELLORA_TRY(read_container_entry(entry->get(), entry_sizes(container, index)));
                if (!take(text.size()))
                    return damaged("invalid Zip archive: the entries unpack to more than the size of any document");
                if (name == "manifest.json")
                    manifest = VELLORA_TRY(Manifest::from_json(text));
                else
                    document = std::move(text);
            } else if (name.starts_with("assets/") && is_asset_name(name.substr(7))) {
                fs::path const target = folder / "assets" / name.substr(7);
                auto const written = unpack_image(entry->get(), target, entry_sizes(container, index), budget);
                if (!written) {
                    if (written.error().guards_the_disk)
                        return take_back(written.error().message);
                    return failure(written.error().message);
                }
                if (*written)
                    unpacked.push_back(target);
            }
        }
    }

    // Refused before anything of the open stays behind; the file itself is never touched.
    if (auto const reason = unusable_body(document, entries))
        return take_back(document_damaged_error(*reason));

    VELLORA_TRY(cache::write_atomically(folder / "path", document_path));
    // What the file is now is what the page is shown: a later pack over another program's change is refused.
    cache::record_file_stamp(folder, document_path);
    auto const working = VELLORA_TRY(cache::read_working_file(folder / "document.json"));
    std::optional<std::string> recovery;
    if (working && !cache::is_clean(folder, *working) && (!document || *working != *document)) {
        // Unsaved changes that the file lacks stay as they are and are offered back.
        recovery = *working;
    } else {
        if (document) {
            VELLORA_TRY(cache::write_working_document(folder, *document));
            VELLORA_TRY(cache::mark_clean(folder, *document));
        }
        if (manifest)
            VELLORA_TRY(cache::write_working_manifest(folder, manifest->to_json()));
    }
    auto shared = share_and_view_or(manifest, std::nullopt, std::nullopt);
    return OpenDocumentResult { OpenDocumentResult::Container {
        std::move(key), std::move(document), std::move(shared.share), std::move(shared.view), std::move(recovery) } };
}

Result<bool> write_without_share(fs::path const& document, fs::path const& staging) {
    auto file = VELLORA_TRY(read_document_file(document));
    if (std::holds_alternative<DocumentFile::Empty>(file.content))
        return false;

    if (auto const* text = std::get_if<DocumentFile::Text>(&file.content)) {
        if (!text->text.starts_with(share_marker))
            return false;
        auto const line_end = text->text.find('\n');
        std::string_view const kept = line_end == std::string::npos ? std::string_view() : std::string_view(text->text).substr(line_end + 1);
        auto out = io::open_file(staging, O_WRONLY | O_CREAT | O_TRUNC);
        if (!out)
            return write_document_failure(system_message(out.error()));
        if (auto written = io::write_all(out->get(), kept); !written)
            return write_document_failure(system_message(written.error()));
        if (auto closed = out->close(); !closed)
            return write_document_failure(system_message(closed.error()));
        return true;
    }

    auto container = VELLORA_TRY(open_container(document));
    auto manifest = VELLORA_TRY(read_container_manifest(container));
    if (!manifest || !manifest->share)
        return false;
    // Every other field stays as read, `app` included: the file is not re-saved by this program.
    manifest->share.reset();
    std::string const manifest_json = manifest->to_json();

    auto writer = zip::ContainerWriter::create(staging);
    if (!writer)
        return write_document_failure(writer.error());
    if (auto added = writer->add_stored_bytes("manifest.json", manifest_json); !added)
        return write_document_failure(added.error());
    zip_t* archive = container.archive.get();
    for (std::uint64_t index = 0, count = zip::entry_count(archive); index < count; ++index) {
        // Opened before it is copied, so that an entry this reader cannot read (an encrypted one) fails the
        // clearing rather than travelling on unseen.
        if (auto entry = zip::open_entry(archive, index); !entry)
            return damaged(entry.error());
        if (zip::entry_name(archive, index) == "manifest.json")
            continue;
        if (auto copied = writer->add_raw_copy(archive, index); !copied)
            return write_document_failure(copied.error());
    }
    if (auto finished = writer->finish(); !finished)
        return write_document_failure(finished.error());
    return true;
}

}
