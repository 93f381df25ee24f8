#include "framework/gtk/plugins/dialog.h"
#include "framework/gtk/plugins/drag_drop.h"
#include "framework/gtk/plugins/opener.h"
#include "framework/gtk/plugins/plugins.h"
#include "tests/plugins/plugin_host.h"
#include "tests/plugins/temporary_home.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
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
    Call bad(host.app(), "plugin:dialog|message", {}, {}, Body(Json { { "message", "x" }, { "kind", "fatal" } }), Responder());
    EXPECT_EQ(dialog::read_message_request(bad).error(),
        "Invalid argument `kind` of command `plugin:dialog|message`: expected \"info\", \"warning\" or \"error\", got \"fatal\".");
    EXPECT_EQ(dialog::shown_label("Save__as"), "Save_as");
    EXPECT_EQ(dialog::shown_label("_Replace"), "Replace");
}

TEST(DialogFilters, MatchExtensionsInAnyLetterCase) {
    EXPECT_EQ(dialog::case_insensitive_pattern("pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(dialog::case_insensitive_pattern("mp4"), "*.[mM][pP]4");
    EXPECT_EQ(dialog::case_insensitive_pattern("*"), "*");
    EXPECT_EQ(dialog::case_insensitive_pattern("a[1]"), "*.[aA][[]1[]]");
}

TEST(DragDropEvents, CarryLocalPathsOnEnterAndDropOnly) {
    EXPECT_EQ(drag_drop::local_paths({ "file:///home/u/My%20Notes.md", "https://example.com/a.png", "file:///tmp/%C3%BC.png", "not a uri" }),
        (std::vector<std::string> { "/home/u/My Notes.md", "/tmp/\xC3\xBC.png" }));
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
    void SetUp() override {
        TemporaryHome::SetUp();
        std::filesystem::create_directories(root() / "share");
        std::filesystem::create_symlink("/usr/share/mime", root() / "share/mime");
        set_environment("XDG_DATA_DIRS", (root() / "share").string());
        set_environment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
        auto const recorder = write("recorder", "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" + (root() / "opened").string() + "'; done\n");
        ::chmod(recorder.c_str(), 0755);
        std::string const types = "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;application/pdf;inode/directory;";
        write("data/applications/recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() + " %u\nMimeType=" + types + "\n");
        std::string defaults = "[Default Applications]\n";
        for (size_t start = 0, end; (end = types.find(';', start)) != std::string::npos; start = end + 1)
            defaults += types.substr(start, end - start) + "=recorder.desktop\n";
        write("config/mimeapps.list", defaults);
    }

    // The lines recorded once `count` of them are there (the handler runs on its own).
    std::vector<std::string> opened(size_t count) {
        std::vector<std::string> lines;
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
    std::string const tricky = "https://example.com/a b;touch '" + (root() / "pwned").string() + "'";

    EXPECT_EQ(host.call("plugin:opener|open_url", Json { { "url", tricky } }.dump()), "null");
    EXPECT_EQ(host.call("plugin:opener|open_path", Json { { "path", pdf } }.dump()), "null");
    EXPECT_EQ(host.call("plugin:opener|reveal_item_in_dir", Json { { "path", pdf } }.dump()), "null");
    auto const lines = opened(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], tricky);
    EXPECT_EQ(lines[1], pdf);
    EXPECT_EQ(lines[2], (root() / "docs").string()) << "without a file manager on the bus, the folder opens";
    EXPECT_FALSE(std::filesystem::exists(root() / "pwned")) << "no shell saw the address";
}

TEST_F(Opening, TheCapabilitysScopesRefuseOtherAddressesAndFiles) {
    PluginHost host({ vellora::framework::gtk::plugins::opener_plugin() });
    write("docs/notes.docx", "x");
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
    EXPECT_EQ(host.call("plugin:opener|open_path", Json { { "path", (root() / "gone.pdf").string() } }.dump()),
        "error: Failed to open \"" + (root() / "gone.pdf").string() + "\": No such file or directory");
    EXPECT_EQ(host.call("plugin:opener|reveal_item_in_dir", Json { { "path", (root() / "gone.md").string() } }.dump()),
        "error: Failed to reveal \"" + (root() / "gone.md").string() + "\": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(root() / "opened")) << "nothing was handed to the desktop";
}

TEST(Reveal, OpensTheParentFolderOfTheItem) {
    for (auto const& [path, folder] : std::vector<std::pair<std::string, std::string>> {
             { "/home/u/a.md", "/home/u" }, { "/home/u/folder/", "/home/u" }, { "/a", "/" }, { "/", "/" } }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(opener::folder_to_reveal(path), folder);
    }
}
