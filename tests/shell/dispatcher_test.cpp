/*
 * Tests the shell's command dispatcher through a ShellHost inside a temporary home. call sends a
 * command name and a JSON body and returns the answer as text: JSON on success, or "error: "
 * followed by the message. The fixture builds a fresh host only after the temporary home is in
 * place, and its helpers reach the opened-files queue and the export submenu through the app's
 * state. The cases cover names that must not be claimed, argument checks, the opened-files queue,
 * the export menu switch, and hide_file's .hidden list.
 */
#include "src/lib.h"
#include "src/menu.h"
#include "src/opened_files.h"
#include "tests/plugins/temporary_home.h"
#include "tests/shell/shell_host.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>
#include <sys/stat.h>

namespace vellora::tests {

namespace fs = std::filesystem;

class Dispatcher : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        // The host is created after TemporaryHome::SetUp, so it starts with the temporary home
        // already set; the optional lets construction wait until then.
        host.emplace();
    }

    // Both helpers look the state up on each call, so they see what the commands just changed.
    std::shared_ptr<opened_files::OpenedFiles> opened() { return host->app().state<opened_files::OpenedFiles>().value(); }
    std::shared_ptr<framework::Submenu> export_menu() { return host->app().state<menu::ExportMenu>().value()->submenu; }

    std::optional<ShellHost> host;
};

TEST_F(Dispatcher, DeclinesEveryNameThatIsNotOneOfItsCommands) {
    // Near misses of its own names, and the commands that come with later modules: none is claimed, so
    // the framework's answer stands.
    for (std::string const name : { "Hide_file", "hide_files", "take_opened_file", "set_export_menu_enabled ", "", "move_to_trashes",
             "Restore_from_trash", "Take_pdf_export_document", "export_document_to_pdf ",
             "copy_image_to_clipboard ", "Copy_document_asset_to_clipboard" }) {
        SCOPED_TRACE(name);
        // The expected text is the framework's own not-found answer. A trailing space or a changed
        // letter case is enough to leave a name unclaimed.
        EXPECT_EQ(host->call(name), "error: Command " + name + " not found");
    }
}

TEST_F(Dispatcher, PassesTheDocumentCommandsToTheDocumentModule) {
    // Inline: the key of the path text as given, so two spellings of one path give two keys.
    auto const key = host->call("document_key", R"({"path":"/a/b.vellor"})");
    // Only the length, 34, is fixed here. Equal text gives an equal key, while "/a//b.vellor"
    // gives a different one.
    EXPECT_EQ(key.size(), 34u) << key;
    EXPECT_EQ(host->call("document_key", R"({"path":"/a/b.vellor"})"), key);
    EXPECT_NE(host->call("document_key", R"({"path":"/a//b.vellor"})"), key);
    // A task: its arguments are read on the worker pool, and the answer comes back from there.
    EXPECT_EQ(host->call("pack_document"), "error: Invalid argument `path` of command `pack_document`: the command is missing the required key `path`.");
    // The body holds path, yet the answer names source as the missing key.
    EXPECT_EQ(host->call("read_word_document", R"({"path":"/a/b.vellor"})"),
        "error: Invalid argument `source` of command `read_word_document`: the command is missing the required key `source`.");
}

TEST_F(Dispatcher, TheTrashCommandsReadTheirArgumentsInOrderBeforeAnyTrashWork) {
    // The file is written before the calls and read back after them, showing that none of the
    // listed calls touched an existing file.
    auto const path = root() / "home" / "kept.vellor";
    write("home/kept.vellor", "kept");
    // The messages show the order of checks. move_to_trash reports a missing path before checking
    // its type. restore_from_trash reports receipt before path, and only with both present does it
    // answer that the receipt's item is not in the trash.
    for (auto const& [command, body, answer] : std::vector<std::tuple<std::string, std::string, std::string>> {
             { "move_to_trash", R"({})", "error: Invalid argument `path` of command `move_to_trash`: the command is missing the required key `path`." },
             { "move_to_trash", R"({"path":1})", "error: Invalid argument `path` of command `move_to_trash`: expected a string, got an integer." },
             { "restore_from_trash", R"({"path":"/x"})", "error: Invalid argument `receipt` of command `restore_from_trash`: the command is missing the required key `receipt`." },
             { "restore_from_trash", R"({"receipt":"/nothing/trashed/here"})", "error: Invalid argument `path` of command `restore_from_trash`: the command is missing the required key `path`." },
             { "restore_from_trash", R"({"receipt":"/nothing/trashed/here","path":"/x"})", "error: That item is no longer in the trash." },
         }) {
        SCOPED_TRACE(command + " " + body);
        EXPECT_EQ(host->call(command, body), answer);
    }
    EXPECT_EQ(read(path), "kept");
}

TEST_F(Dispatcher, TakeOpenedFilesDrainsTheQueueInOrderAndLeavesItEmpty) {
    opened()->append({ "/projects/a.vellor", "/projects/b.md" });
    opened()->append({ "/projects/a.vellor" });
    // Appends from two calls keep their order and their duplicates, so a.vellor comes out twice.
    EXPECT_EQ(host->call("take_opened_files"), R"(["/projects/a.vellor","/projects/b.md","/projects/a.vellor"])");
    // The first take emptied the queue, so the second returns an empty JSON array.
    EXPECT_EQ(host->call("take_opened_files"), "[]");
}

TEST_F(Dispatcher, SetExportMenuEnabledSwitchesTheSubmenuAndRefusesAnythingButABoolean) {
    // The submenu starts disabled.
    EXPECT_FALSE(export_menu()->enabled());
    // Each body comes with its expected answer and the enabled state after the call. A refused
    // body leaves the state as it was, so the null case, coming after true, leaves the submenu
    // enabled.
    struct Case {
        char const* body;
        std::string answer;
        bool enabled_after;
    } const cases[] = {
        { R"({"enabled":"true"})", "error: Invalid argument `enabled` of command `set_export_menu_enabled`: expected a boolean, got a string.", false },
        { R"({"enabled":1})", "error: Invalid argument `enabled` of command `set_export_menu_enabled`: expected a boolean, got an integer.", false },
        { R"({})", "error: Invalid argument `enabled` of command `set_export_menu_enabled`: the command is missing the required key `enabled`.", false },
        { R"({"enabled":true})", "null", true },
        { R"({"enabled":null})", "error: Invalid argument `enabled` of command `set_export_menu_enabled`: expected a boolean, got null.", true },
        { R"({"enabled":false})", "null", false },
    };
    for (auto const& [body, answer, enabled_after] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(host->call("set_export_menu_enabled", body), answer);
        // The state is checked after every call, refused ones included.
        EXPECT_EQ(export_menu()->enabled(), enabled_after);
    }
    // The platform menu hears of the two changes only.
    EXPECT_EQ(host->backend().log, (std::vector<std::string> { "submenu on", "submenu off" }));
}

// Returns the folder's .hidden file as text.
static std::string hidden_list(fs::path const& folder) {
    return read_text(folder / ".hidden");
}

// Asks GIO whether it counts the path as hidden, without following symlinks. A failed query, for
// example on a missing path, gives false, and both the info and the file are released before
// returning.
static bool gio_says_hidden(fs::path const& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_IS_HIDDEN, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    bool const hidden = info && g_file_info_get_is_hidden(info);
    if (info)
        g_object_unref(info);
    g_object_unref(file);
    return hidden;
}

TEST_F(Dispatcher, HideFileListsAPlainNameOnceAndLeavesDotFilesAlone) {
    auto const project = root() / "project";
    // The marker's name starts with a dot, so hiding it writes nothing, not even an empty .hidden
    // file.
    auto const marker = write("project/.vellor_project", "{}");
    auto const notes = write("project/notes.md", "# Notes");
    fs::create_directories(project / "drafts");
    ::chmod(notes.c_str(), 0444);

    EXPECT_EQ(host->call("hide_file", nlohmann::json { { "path", marker.string() } }.dump()), "null");
    EXPECT_FALSE(fs::exists(project / ".hidden"));

    EXPECT_EQ(host->call("hide_file", nlohmann::json { { "path", notes.string() } }.dump()), "null");
    // Hiding notes.md a second time adds no second line.
    EXPECT_EQ(host->call("hide_file", nlohmann::json { { "path", notes.string() } }.dump()), "null");
    // The trailing slash is dropped, so the listed name is "drafts".
    EXPECT_EQ(host->call("hide_file", nlohmann::json { { "path", (project / "drafts/").string() } }.dump()), "null");
    // Each name takes its own line, ending in a line break, in the order the names were first
    // hidden.
    EXPECT_EQ(hidden_list(project), "notes.md\ndrafts\n");
    EXPECT_TRUE(gio_says_hidden(notes));
    EXPECT_TRUE(gio_says_hidden(project / "drafts"));
    // The file itself is untouched: still read-only.
    struct stat info {};
    ASSERT_EQ(::stat(notes.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

TEST_F(Dispatcher, HideFileAddsToAListThatLacksAFinalLineBreak) {
    write("folder/.hidden", "older");
    auto const file = write("folder/plan.vellor", "x");
    // The existing list holds "older" with no final line break; hide_file adds one before the new
    // name.
    EXPECT_EQ(host->call("hide_file", nlohmann::json { { "path", file.string() } }.dump()), "null");
    EXPECT_EQ(hidden_list(root() / "folder"), "older\nplan.vellor\n");
}

TEST_F(Dispatcher, HideFileFailsWithTheSystemTextAndItsCode) {
    auto const locked = root() / "locked";
    fs::create_directories(locked);
    auto const inside = write("locked/readme.txt", "x");
    // A failure answers with the system's error text followed by a hexadecimal code in
    // parentheses. A missing parent folder gives the same answer as a missing file, and a path
    // under a regular file gives the not-a-directory text.
    struct Case {
        fs::path path;
        std::string answer;
    } const cases[] = {
        { root() / "missing.vellor", "error: No such file or directory (0x80070002)" },
        { root() / "missing/child.vellor", "error: No such file or directory (0x80070002)" },
        { inside / "child", "error: Not a directory (0x80070014)" },
    };
    for (auto const& [path, answer] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(host->call("hide_file", nlohmann::json { { "path", path.string() } }.dump()), answer);
    }
    // A path of the wrong type fails in the argument check, with the dispatcher's usual message.
    EXPECT_EQ(host->call("hide_file", R"({"path":7})"), "error: Invalid argument `path` of command `hide_file`: expected a string, got an integer.");
}

}
