#include "src/trash.h"

#include "framework/unique_fd.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace vellora::trash {

namespace fs = std::filesystem;

// An info file holds one path of at most a few kilobytes, even percent-encoded; anything far larger is
// not one, and is not read into memory.
static constexpr std::size_t info_file_limit = 64 * 1024;
static constexpr std::string_view info_suffix = ".trashinfo";

static auto listing_key(TrashItem const& item) {
    return std::tie(item.deletion_time, item.info_modified_ns, item.folder_order, item.name);
}

std::optional<std::size_t> select_trash_item(std::span<TrashItem const> items, std::span<std::string const> receipts) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        bool const matches = std::ranges::any_of(receipts, [&](std::string const& receipt) { return same_path(items[i].original_path, receipt); });
        // Ordered by the listing: a later item, or an equal one listed after, wins.
        if (matches && (!chosen || !(listing_key(items[i]) < listing_key(items[*chosen]))))
            chosen = i;
    }
    return chosen;
}

// The nearest folder of `path` (itself included) that exists, real path and status; none when even
// the root cannot be examined.
static std::optional<std::pair<fs::path, struct stat>> nearest_existing(fs::path path) {
    while (true) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
            if (real)
                return std::pair { fs::path(real.get()), status };
        }
        if (!path.has_relative_path())
            return std::nullopt;
        path = path.parent_path();
    }
}

// The top folder of the volume holding `folder` (a real path): the last ancestor on the same device.
static fs::path volume_top(fs::path folder, dev_t device) {
    while (folder.has_relative_path()) {
        auto const parent = folder.parent_path();
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

static bool is_folder(fs::path const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

static fs::path absolute_lexically(std::string_view text) {
    fs::path path(text);
    if (path.is_relative()) {
        std::error_code no_cwd;
        path = fs::current_path(no_cwd) / path;
    }
    return path.lexically_normal();
}

static std::optional<TrashFolder> home_trash() {
    fs::path const path = fs::path(g_get_user_data_dir()) / "Trash";
    if (!is_folder(path))
        return std::nullopt;
    auto const found = nearest_existing(path);
    if (!found)
        return std::nullopt;
    return TrashFolder { .path = path, .top = volume_top(found->first, found->second.st_dev) };
}

std::vector<TrashFolder> trash_folders_for(std::string_view path) {
    std::vector<TrashFolder> folders;
    if (auto home = home_trash())
        folders.push_back(std::move(*home));
    auto const found = nearest_existing(absolute_lexically(path));
    if (!found)
        return folders;
    auto const top = volume_top(found->first, found->second.st_dev);
    auto const uid = std::to_string(::getuid());
    // The shared folder counts only as the specification sets it up: a real folder, not a link, with
    // the sticky bit, so that no other user can have planted or swapped the items in it.
    struct stat shared {};
    if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) && is_folder(top / ".Trash" / uid))
        folders.push_back({ .path = top / ".Trash" / uid, .top = top });
    if (is_folder(top / (".Trash-" + uid)))
        folders.push_back({ .path = top / (".Trash-" + uid), .top = top });
    // The home trash may lie on that volume under one of these names.
    std::vector<TrashFolder> unique;
    for (auto& folder : folders) {
        auto const same = [&](TrashFolder const& kept) {
            std::error_code unknown;
            return fs::equivalent(kept.path, folder.path, unknown);
        };
        if (std::ranges::none_of(unique, same))
            unique.push_back(std::move(folder));
    }
    return unique;
}

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The info file's text and modification time, or none when it is no regular file of a plausible size.
static std::optional<std::pair<std::string, std::int64_t>> read_info_file(int folder_fd, char const* name) {
    UniqueFd file(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > info_file_limit)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        auto const got = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    auto const modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return std::pair { std::move(text), modified };
}

std::vector<TrashItem> list_trash_items(std::span<TrashFolder const> folders) {
    std::vector<TrashItem> items;
    for (std::size_t order = 0; order < folders.size(); ++order) {
        auto const& folder = folders[order];
        UniqueFd info_fd(::open((folder.path / "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        UniqueFd files_fd(::open((folder.path / "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (info_fd.get() < 0 || files_fd.get() < 0)
            continue;
        // fdopendir takes the descriptor over; a duplicate keeps `info_fd` for the reads.
        std::unique_ptr<DIR, CloseDirectory> listing(::fdopendir(::dup(info_fd.get())));
        if (!listing)
            continue;
        while (auto const* entry = ::readdir(listing.get())) {
            std::string_view const file_name(entry->d_name);
            if (file_name.size() <= info_suffix.size() || !file_name.ends_with(info_suffix))
                continue;
            std::string name(file_name.substr(0, file_name.size() - info_suffix.size()));
            // An info file without its item is written first by a trasher at work, or left over.
            struct stat item_status {};
            if (::fstatat(files_fd.get(), name.c_str(), &item_status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            auto const read = read_info_file(info_fd.get(), entry->d_name);
            if (!read)
                continue;
            auto info = parse_trash_info(read->first);
            if (!info)
                continue;
            fs::path original(info->path);
            if (original.is_relative())
                original = folder.top / original;
            items.push_back({
                .trash_folder = folder.path,
                .name = std::move(name),
                .original_path = original.lexically_normal().native(),
                .deletion_time = info->deletion_time.value_or(0),
                .info_modified_ns = read->second,
                .folder_order = order,
            });
        }
    }
    return items;
}

Result<std::string> move_to_trash(std::string_view path) {
    std::string const text(path);
    GFile* file = g_file_new_for_path(text.c_str());
    GError* error = nullptr;
    bool const trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
        std::string message = error ? error->message : "The item could not be moved to the trash.";
        g_clear_error(&error);
        return failure(std::move(message));
    }
    return text;
}

// The spellings under which the bin may have recorded the receipt's path: as given, made absolute and
// lexically normal (GIO records it so), and with its folder's real path, which GIO records for an item
// on another volume reached through a link.
static std::vector<std::string> receipt_spellings(std::string_view receipt) {
    std::vector<std::string> spellings { std::string(receipt) };
    auto const absolute = absolute_lexically(receipt);
    spellings.push_back(absolute.native());
    if (absolute.has_relative_path()) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(absolute.parent_path().c_str(), nullptr), &std::free);
        if (real)
            spellings.push_back((fs::path(real.get()) / absolute.filename()).native());
    }
    return spellings;
}

static std::string restore_failure(std::string const& path, int error) {
    return "Error restoring " + path + ": " + system_message(error);
}

// Moves `from` to `to` unless something stands at `to`. File systems without the no-replace flag
// answer EINVAL; there, the check and the rename are two steps.
static int rename_without_replacing(fs::path const& from, fs::path const& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<void> restore_from_trash(std::string_view receipt) {
    auto const receipts = receipt_spellings(receipt);
    auto const folders = trash_folders_for(receipt);
    auto const items = list_trash_items(folders);
    auto const chosen = select_trash_item(items, receipts);
    if (!chosen)
        return failure("That item is no longer in the trash.");
    auto const& item = items[*chosen];
    fs::path const to(item.original_path);
    // As the desktop's own trash tools do: the item comes back even when its folder went away meanwhile.
    std::error_code made;
    fs::create_directories(to.parent_path(), made);
    if (made)
        return failure(restore_failure(item.original_path, made.value()));
    if (int const error = rename_without_replacing(item.trash_folder / "files" / item.name, to); error != 0)
        return failure(restore_failure(item.original_path, error));
    auto const info = item.trash_folder / "info" / (item.name + std::string(info_suffix));
    if (::unlink(info.c_str()) != 0)
        std::fprintf(stderr, "The restored item's info file %s could not be removed: %s\n", info.c_str(), system_message(errno).c_str());
    return {};
}

Result<framework::Json> move_to_trash_command(framework::Call& call) {
    auto const path = VELLORA_TRY(call.arguments().required<std::string>("path"));
    return framework::Json(VELLORA_TRY(move_to_trash(path)));
}

Result<framework::Json> restore_from_trash_command(framework::Call& call) {
    auto const arguments = call.arguments();
    auto const receipt = VELLORA_TRY(arguments.required<std::string>("receipt"));
    VELLORA_TRY(arguments.required<std::string>("path"));
    VELLORA_TRY(restore_from_trash(receipt));
    return framework::Json(nullptr);
}

}
