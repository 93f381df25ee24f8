/*
 * Tests the GTK plugins through their helpers and through a plugin host: dialog buttons, answers
 * and file filters, drag-and-drop event payloads, and the opener. The opener tests build a desktop
 * in the temporary home in which one recording script handles every address and file type it is
 * given, while the session bus either names nothing or a private bus daemon carrying a recording
 * file manager, so each launch can be checked line by line without opening anything real.
 */
#include "framework/gtk/plugins/dialog.h"
#include "framework/gtk/plugins/drag_drop.h"
#include "framework/gtk/plugins/opener.h"
#include "framework/gtk/plugins/plugins.h"
#include "tests/plugins/plugin_host.h"
#include "tests/plugins/temporary_home.h"

#include <algorithm>
#include <csignal>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace dialog = vellora::framework::gtk::plugins::dialog;
namespace drag_drop = vellora::framework::gtk::plugins::drag_drop;
namespace opener = vellora::framework::gtk::plugins::opener;
using vellora::framework::Body;
using vellora::framework::Call;
using vellora::framework::Json;
using vellora::framework::Responder;
using vellora::tests::PluginHost;
using vellora::tests::TemporaryHome;

TEST(DialogButtons, FollowTheKindOfQuestionAndThePagesLabels) {
    PluginHost host({});
    struct Case {
        Json arguments;
        std::vector<std::pair<std::string, int>> buttons;
    };
    // Buttons come refusing first, accepting last; a custom label has each underscore doubled so
    // GTK shows it instead of taking it as a mnemonic mark, while the built-in labels keep their
    // single mnemonic underscore.
    for (auto const& c : std::vector<Case> {
             { { { "message", "Saved." } }, { { "_OK", GTK_RESPONSE_OK } } },
             { { { "message", "Sure?" }, { "buttons", "OkCancel" } }, { { "_Cancel", GTK_RESPONSE_CANCEL }, { "_OK", GTK_RESPONSE_OK } } },
             { { { "message", "Restore?" }, { "buttons", "YesNo" }, { "okLabel", "Restore" }, { "cancelLabel", "Discard" } },
                 { { "Discard", GTK_RESPONSE_NO }, { "Restore", GTK_RESPONSE_YES } } },
             { { { "message", "x" }, { "buttons", "OkCancel" }, { "okLabel", "Save_as" } }, { { "_Cancel", GTK_RESPONSE_CANCEL }, { "Save__as", GTK_RESPONSE_OK } } },
         }) {
        SCOPED_TRACE(c.arguments.dump());
        Call call(host.app(), "plugin:dialog|message", {}, {}, Body(c.arguments), Responder());
        auto const request = dialog::read_message_request(call);
        ASSERT_TRUE(request) << request.error();
        std::vector<std::pair<std::string, int>> buttons;
        for (auto const& button : request->buttons)
            buttons.emplace_back(button.label, button.response);
        EXPECT_EQ(buttons, c.buttons);
    }
    // An unknown kind is refused with a message naming the argument, the command, the allowed
    // values and the given one.
    Call bad(host.app(), "plugin:dialog|message", {}, {}, Body(Json { { "message", "x" }, { "kind", "fatal" } }), Responder());
    EXPECT_EQ(dialog::read_message_request(bad).error(),
        "Invalid argument `kind` of command `plugin:dialog|message`: expected \"info\", \"warning\" or \"error\", got \"fatal\".");
    // shown_label undoes the escaping: a doubled underscore becomes one, a single one is dropped.
    EXPECT_EQ(dialog::shown_label("Save__as"), "Save_as");
    EXPECT_EQ(dialog::shown_label("_Replace"), "Replace");
}

TEST(DialogAnswers, TellTheRefusingButtonFromADialogClosedWithoutOne) {
    PluginHost host({});
    struct Case {
        std::string buttons;
        // The answer of each button, in screen order.
        std::vector<Json> answers;
    };
    // The first, refusing button answers false and the second true, for both pairs of buttons.
    for (auto const& c : std::vector<Case> { { "OkCancel", { false, true } }, { "YesNo", { false, true } } }) {
        SCOPED_TRACE(c.buttons);
        Call call(host.app(), "plugin:dialog|message", {}, {}, Body(Json { { "message", "x" }, { "buttons", c.buttons } }), Responder());
        auto const request = dialog::read_message_request(call);
        ASSERT_TRUE(request) << request.error();
        std::vector<Json> answers;
        for (auto const& button : request->buttons)
            answers.push_back(dialog::message_answer(button.response));
        EXPECT_EQ(answers, c.answers);
    }
    // Escape and the window's close button respond GTK_RESPONSE_DELETE_EVENT; GTK_RESPONSE_NONE is no
    // button either.
    EXPECT_EQ(dialog::message_answer(GTK_RESPONSE_DELETE_EVENT), nullptr);
    EXPECT_EQ(dialog::message_answer(GTK_RESPONSE_NONE), nullptr);
}

TEST(DialogFilters, MatchExtensionsInAnyLetterCase) {
    // Each letter becomes a bracket of both cases and other characters stay, a lone "*" matches
    // everything as it is, and brackets are themselves bracketed so the glob reads them as plain
    // characters.
    EXPECT_EQ(dialog::case_insensitive_pattern("pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(dialog::case_insensitive_pattern("mp4"), "*.[mM][pP]4");
    EXPECT_EQ(dialog::case_insensitive_pattern("*"), "*");
    EXPECT_EQ(dialog::case_insensitive_pattern("a[1]"), "*.[aA][[]1[]]");
}

TEST(DragDropEvents, CarryLocalPathsOnEnterAndDropOnly) {
    // Only file: URIs give paths, percent-decoded into bytes, so %20 becomes a space and %C3%BC
    // two UTF-8 bytes; other schemes and text that is no URI are dropped.
    EXPECT_EQ(drag_drop::local_paths({ "file:///home/u/My%20Notes.md", "https://example.com/a.png", "file:///tmp/%C3%BC.png", "not a uri" }),
        (std::vector<std::string> { "/home/u/My Notes.md", "/tmp/\xC3\xBC.png" }));
    // Coordinates come out as floating-point numbers even from whole ones, and only enter and drop
    // carry the paths.
    EXPECT_EQ(drag_drop::enter_event({ "/a" }, 10, 20), Json::parse(R"({"type":"enter","paths":["/a"],"position":{"x":10.0,"y":20.0}})"));
    EXPECT_EQ(drag_drop::over_event(1, 2), Json::parse(R"({"type":"over","position":{"x":1.0,"y":2.0}})"));
    EXPECT_EQ(drag_drop::drop_event({ "/a", "/b" }, 3, 4), Json::parse(R"({"type":"drop","paths":["/a","/b"],"position":{"x":3.0,"y":4.0}})"));
    EXPECT_EQ(drag_drop::leave_event(), Json::parse(R"({"type":"leave"})"));
}

namespace {

// A desktop whose only handler of web, mail and telephone addresses, PDF files and folders records its
// arguments, one a line, so that nothing real is ever opened.
class Opening : public TemporaryHome {
protected:
    // The share folder holds only a link to the system MIME database, so file types are still
    // detected while no other installed application is seen; the bus address names a socket never
    // created, so no file manager answers.
    void SetUp() override {
        TemporaryHome::SetUp();
        std::filesystem::create_directories(root() / "share");
        std::filesystem::create_symlink("/usr/share/mime", root() / "share/mime");
        set_environment("XDG_DATA_DIRS", (root() / "share").string());
        set_environment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
        // The script appends each argument it gets as a line of its own to the opened file, so an
        // address split into several arguments would show as several lines.
        auto const recorder = write("recorder", "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" + (root() / "opened").string() + "'; done\n");
        ::chmod(recorder.c_str(), 0755);
        std::string const types = "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;application/pdf;inode/directory;";
        write("data/applications/recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() + " %u\nMimeType=" + types + "\n");
        std::string defaults = "[Default Applications]\n";
        // Splits the list at each semicolon and makes the recorder the default for every type, for
        // example x-scheme-handler/http=recorder.desktop.
        for (size_t start = 0, end; (end = types.find(';', start)) != std::string::npos; start = end + 1)
            defaults += types.substr(start, end - start) + "=recorder.desktop\n";
        write("config/mimeapps.list", defaults);
    }

    // The lines recorded once `count` of them are there (the handler runs on its own).
    std::vector<std::string> opened(size_t count) {
        std::vector<std::string> lines;
        // Polls every 10 ms, for at most 2000 tries or about 20 seconds, rereading the whole file
        // each time, and returns what it has even if fewer lines came.
        for (int attempt = 0; attempt < 2000 && lines.size() < count; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines.clear();
            std::istringstream text(read(root() / "opened"));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
        }
        return lines;
    }
};

}

TEST_F(Opening, HandsAddressesAndFilesToTheDesktopsHandlerAsOneArgument) {
    PluginHost host({ vellora::framework::gtk::plugins::opener_plugin() });
    auto const pdf = write("docs/Report Q1.PDF", "%PDF-1.4").string();
    write("docs/notes.docx", "x");
    // The space and the shell syntax would change this address's meaning if any shell split it,
    // and the pwned file would then appear.
    std::string const tricky = "https://example.com/a b;touch '" + (root() / "pwned").string() + "'";

    // Each call answers null once the launch is handed over.
    EXPECT_EQ(host.call("plugin:opener|open_url", Json { { "url", tricky } }.dump()), "null");
    EXPECT_EQ(host.call("plugin:opener|open_path", Json { { "path", pdf } }.dump()), "null");
    EXPECT_EQ(host.call("plugin:opener|reveal_item_in_dir", Json { { "path", pdf } }.dump()), "null");
    // Each launch runs the handler as a process of its own, so the lines may arrive in any order.
    auto lines = opened(3);
    std::ranges::sort(lines);
    std::vector<std::string> expected { tricky, pdf, (root() / "docs").string() };  // the folder: no file manager on the bus
    std::ranges::sort(expected);
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(std::filesystem::exists(root() / "pwned")) << "no shell saw the address";
}

TEST_F(Opening, TheCapabilitysScopesRefuseOtherAddressesAndFiles) {
    PluginHost host({ vellora::framework::gtk::plugins::opener_plugin() });
    write("docs/notes.docx", "x");
    // Addresses of other schemes and a file type outside the scopes are refused with an error
    // answer before anything is launched.
    for (auto const& [command, body] : std::vector<std::pair<std::string, Json>> {
             { "open_url", { { "url", "file:///etc/passwd" } } },
             { "open_url", { { "url", "ftp://example.com/x" } } },
             { "open_url", { { "url", "javascript:alert(1)" } } },
             { "open_path", { { "path", (root() / "docs/notes.docx").string() } } },
         }) {
        SCOPED_TRACE(body.dump());
        auto const answer = host.call("plugin:opener|" + command, body.dump());
        EXPECT_TRUE(answer.starts_with("error: ")) << answer;
    }
    // A missing file is refused with the system's text rather than handed to the desktop.
    EXPECT_EQ(host.call("plugin:opener|open_path", Json { { "path", (root() / "gone.pdf").string() } }.dump()),
        "error: Failed to open \"" + (root() / "gone.pdf").string() + "\": No such file or directory");
    EXPECT_EQ(host.call("plugin:opener|reveal_item_in_dir", Json { { "path", (root() / "gone.md").string() } }.dump()),
        "error: Failed to reveal \"" + (root() / "gone.md").string() + "\": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(root() / "opened")) << "nothing was handed to the desktop";
}

namespace {

// A session bus of the test's own, with a file manager on it that records the items it is asked to show.
class FileManagerBus {
public:
    // Starts a private bus daemon in the given folder, reads its address from the first line it
    // prints, connects, serves the file manager object and requests its well-known name; a failure
    // at any step is reported to gtest and leaves address or connection empty.
    explicit FileManagerBus(std::filesystem::path const& folder) {
        char const* argv[] = { "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr };
        gint output = -1;
        GError* error = nullptr;
        m_started = g_spawn_async_with_pipes(folder.c_str(), const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &m_daemon, nullptr, &output, nullptr, &error);
        if (!m_started) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        std::string line;
        // Reading one byte at a time stops at the newline, so nothing after the address is taken
        // from the pipe.
        for (char c; ::read(output, &c, 1) == 1 && c != '\n';)
            line += c;
        ::close(output);
        address = line;
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr, &error);
        if (!m_connection) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        static GDBusInterfaceVTable const vtable {
            .method_call = +[](GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FileManagerBus*>(data);
                // Only ShowItems records its URIs, in the order given; every method call gets an
                // empty reply so the caller is never left waiting.
                if (std::string_view(method) == "ShowItems") {
                    GVariantIter* uris = nullptr;
                    char const* startup = nullptr;
                    // The format takes the array of URIs as an iterator to free below and the
                    // startup id as a borrowed string.
                    g_variant_get(parameters, "(as&s)", &uris, &startup);
                    for (char const* uri; g_variant_iter_next(uris, "&s", &uri);)
                        self->shown.emplace_back(uri);
                    g_variant_iter_free(uris);
                }
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            .get_property = nullptr,
            .set_property = nullptr,
            .padding = {},
        };
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'><arg type='as' direction='in'/>"
            "<arg type='s' direction='in'/></method></interface></node>",
            nullptr);
        // this is the user data passed to the callback, so the bus must outlive any call made to
        // it.
        g_dbus_connection_register_object(m_connection, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // RequestName with no flags claims the name for this connection; the reply is only
        // released, not inspected.
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    }

    // The connection is dropped before the daemon is stopped, and the daemon is stopped only if it
    // was started.
    ~FileManagerBus() {
        if (m_connection)
            g_object_unref(m_connection);
        if (m_started) {
            ::kill(m_daemon, SIGTERM);
            g_spawn_close_pid(m_daemon);
        }
    }

    std::string address;
    // URIs received by ShowItems, in call order.
    std::vector<std::string> shown;

private:
    bool m_started { false };
    GPid m_daemon {};
    GDBusConnection* m_connection { nullptr };
};

}

TEST_F(Opening, RevealAsksTheFileManagerOnTheSessionBusToShowTheItem) {
    FileManagerBus bus(root());
    ASSERT_FALSE(bus.address.empty());
    set_environment("DBUS_SESSION_BUS_ADDRESS", bus.address);
    PluginHost host({ vellora::framework::gtk::plugins::opener_plugin() });
    auto const item = write("docs/notes one.docx", "x").string();
    EXPECT_EQ(host.call("plugin:opener|reveal_item_in_dir", Json { { "path", item } }.dump()), "null");
    // The item goes over the bus as a percent-encoded file URI, and the recorder got nothing, so
    // the folder was not opened as a fallback.
    EXPECT_EQ(bus.shown, std::vector<std::string> { "file://" + (root() / "docs/notes%20one.docx").string() });
    EXPECT_FALSE(std::filesystem::exists(root() / "opened")) << "no folder was opened";
}

TEST(Reveal, OpensTheParentFolderOfTheItem) {
    // A trailing slash is ignored, so a folder reveals its own parent, and the root is its own
    // parent.
    for (auto const& [path, folder] : std::vector<std::pair<std::string, std::string>> {
             { "/home/u/a.md", "/home/u" }, { "/home/u/folder/", "/home/u" }, { "/a", "/" }, { "/", "/" } }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(opener::folder_to_reveal(path), folder);
    }
}
