#pragma once

// The recycle bin of the workspace on the freedesktop.org Trash layout: `move_to_trash` sends one item to
// the bin through GIO, which records its original path and deletion time; `restore_from_trash` lists the
// bin itself (the home trash and the trash folders of the volume the item came from) and moves one item
// back without ever overwriting. Nothing is ever erased. Both commands run inline, on the main thread.

#include "framework/app.h"
#include "framework/result.h"
#include "src/trash_info.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::trash {

// One item of a bin, as the listing finds it.
struct TrashItem {
    // The trash folder holding `files/` and `info/`.
    std::filesystem::path trash_folder;
    // The item's name in `files/` (and of its info file without ".trashinfo").
    std::string name;
    // The absolute original path.
    std::string original_path;
    std::int64_t deletion_time { 0 };
    // The info file's modification time: it orders items trashed within one second.
    std::int64_t info_modified_ns { 0 };
    // The trash folder's place in the scan.
    std::size_t folder_order { 0 };
};

// The item a receipt brings back: of the items whose original path is the receipt (or one of its other
// spellings), the latest in listing order (deletion time, then info file time, folder order and name).
std::optional<std::size_t> select_trash_item(std::span<TrashItem const> items, std::span<std::string const> receipts);

// A trash folder and the top folder of its volume, against which its relative paths are read.
struct TrashFolder {
    std::filesystem::path path;
    std::filesystem::path top;
};

// The trash folders an item with this original path can be in, in scan order: the home trash, then
// `$topdir/.Trash/$uid` (only a sticky folder that is no link) and `$topdir/.Trash-$uid` of the volume
// holding the path's nearest existing folder. Folders that do not exist are left out.
std::vector<TrashFolder> trash_folders_for(std::string_view path);

// Every item of these trash folders that has both its entry in `files/` and its info file; an info
// file without its item is skipped, and so is an item without an info file (it has no original path).
std::vector<TrashItem> list_trash_items(std::span<TrashFolder const> folders);

// Sends the item at `path` (relative paths against the working folder) to the bin and answers the
// receipt, the path text unchanged. Fails with GIO's text; it never deletes instead.
Result<std::string> move_to_trash(std::string_view path);

// Brings back the item the receipt names, re-creating its original folder when that is gone. Fails with
// "That item is no longer in the trash." when none matches, and with "Error restoring <path>: " and the
// system's text when the move back fails: something standing at the original path is never replaced.
Result<void> restore_from_trash(std::string_view receipt);

// The dispatcher's bodies: `move_to_trash` reads `path`; `restore_from_trash` reads `receipt`, then
// `path`, which takes no part.
Result<framework::Json> move_to_trash_command(framework::Call& call);
Result<framework::Json> restore_from_trash_command(framework::Call& call);

}
