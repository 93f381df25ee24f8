/*
 * Tests the command authority in two ways. The built-in table is reached through authorize,
 * authorize_app_command and granted_command_keys. A hand-built CapabilityTable is compiled with
 * CompiledCapability::compile. Each check names a command key, a window label, where the page
 * comes from and the paths or URLs the call targets. The tests fix which keys, windows, origins
 * and targets pass, and the exact refusal messages.
 */
#include "configuration/authority.h"
#include "configuration/compiled_capability.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace vellora::configuration;

namespace {

// By default the call comes from the application's own page in "main" with no targets, so a test
// changes only what it probes.
vellora::Result<void> check(std::string_view key, std::string_view window = "main", OriginKind origin = OriginKind::App,
    std::vector<ScopeTarget> const& targets = {}) {
    return authorize(key, window, origin, targets);
}

ScopeTarget path(std::string value) {
    return { ScopeTarget::Kind::Path, std::move(value) };
}

ScopeTarget url(std::string value) {
    return { ScopeTarget::Kind::Url, std::move(value) };
}

struct TargetCase {
    char const* target;
    bool allowed;
};

// Calls the command from the main window's own page with one target of each case.
void expect_targets(std::string_view key, ScopeTarget::Kind kind, std::initializer_list<TargetCase> cases) {
    // A refused case prints the refusal, so a wrong answer shows which rule decided it.
    for (auto const& [target, allowed] : cases) {
        SCOPED_TRACE(target);
        auto const result = check(key, "main", OriginKind::App, { { kind, target } });
        EXPECT_EQ(bool(result), allowed) << (result ? "" : result.error());
    }
}

}

TEST(Authority, GrantsEveryFamilyToTheMainWindowsOwnPagesOnly) {
    // The counts per family add up to 137, the total checked after the loop.
    std::map<std::string, size_t> expected_families {
        { "app", 8 }, { "dialog", 3 }, { "event", 4 }, { "fs", 19 }, { "image", 5 }, { "menu", 22 },
        { "opener", 3 }, { "path", 8 }, { "process", 1 }, { "resources", 1 }, { "store", 14 }, { "tray", 12 },
        { "updater", 4 }, { "webview", 4 }, { "window", 29 },
    };
    std::map<std::string, size_t> families;
    for (auto const key : granted_command_keys()) {
        SCOPED_TRACE(std::string(key));
        ASSERT_TRUE(key.starts_with("plugin:"));
        auto const bar = key.find('|');
        ASSERT_NE(bar, std::string_view::npos);
        // Seven is the length of "plugin:", so "plugin:fs|read_file" counts toward "fs".
        ++families[std::string(key.substr(7, bar - 7))];

        // Every granted key must pass from "main" and fail both in "pdf-export" and from a page
        // outside the application, each with its exact message.
        auto const allowed = check(key);
        EXPECT_TRUE(allowed) << allowed.error();
        auto const hidden_window = check(key, "pdf-export");
        ASSERT_FALSE(hidden_window);
        EXPECT_EQ(hidden_window.error(), "Command \"" + std::string(key) + "\" is not allowed in window \"pdf-export\".");
        auto const remote = check(key, "main", OriginKind::Other);
        ASSERT_FALSE(remote);
        EXPECT_EQ(remote.error(),
            "Command \"" + std::string(key) + "\" is not allowed from a page outside the application in window \"main\".");
    }
    EXPECT_EQ(families, expected_families);
    EXPECT_EQ(granted_command_keys().size(), 137u);
}

TEST(Authority, AllowsWhatTheFrontEndCalls) {
    for (auto const* key : {
             "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:store|load", "plugin:store|get",
             "plugin:store|set", "plugin:store|delete", "plugin:store|save", "plugin:app|name", "plugin:app|version",
             "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
             "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:dialog|open", "plugin:dialog|save",
             "plugin:dialog|message", "plugin:path|resolve_directory", "plugin:path|join", "plugin:path|dirname",
             "plugin:path|basename", "plugin:path|normalize", "plugin:path|is_absolute", "plugin:fs|read_dir",
             "plugin:fs|read_file", "plugin:fs|read_text_file", "plugin:fs|write_file", "plugin:fs|write_text_file",
             "plugin:fs|mkdir", "plugin:fs|rename", "plugin:fs|copy_file", "plugin:fs|stat", "plugin:fs|exists",
             "plugin:fs|watch", "plugin:fs|unwatch",
             // The title bar's drag region, and writing through an opened handle.
             "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:fs|open", "plugin:fs|write",
             // Granted, though they name no command: the dispatcher answers them with an error.
             "plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive",
         }) {
        // These keys must pass with no targets from the main window's own page.
        SCOPED_TRACE(key);
        auto const result = check(key);
        EXPECT_TRUE(result) << result.error();
    }
}

TEST(Authority, RefusesCommandsThatAreNotGrantedAndUnknownKeys) {
    for (auto const* key : {
             // Changing a window, a web view or the application.
             "plugin:window|close", "plugin:window|hide", "plugin:window|show", "plugin:window|minimize",
             "plugin:window|maximize", "plugin:window|set_title", "plugin:window|set_size", "plugin:window|set_focus",
             "plugin:window|create", "plugin:window|destroy", "plugin:webview|create_webview", "plugin:webview|print",
             "plugin:webview|set_webview_zoom", "plugin:webview|clear_all_browsing_data", "plugin:webview|reparent",
             "plugin:app|app_show", "plugin:app|app_hide", "plugin:app|set_app_theme", "plugin:app|default_window_icon",
             "plugin:app|remove_data_store", "plugin:app|set_dock_visibility",
             // Reading, seeking and truncating through a handle; the security-scoped pair.
             "plugin:fs|create", "plugin:fs|truncate", "plugin:fs|ftruncate", "plugin:fs|read", "plugin:fs|seek",
             "plugin:fs|fstat", "plugin:fs|lstat", "plugin:fs|size", "plugin:fs|start_accessing_security_scoped_resource",
             "plugin:fs|stop_accessing_security_scoped_resource",
             // Ending the program; anything of the deep-link plugin.
             "plugin:process|exit", "plugin:deep-link|get_current", "plugin:deep-link|is_registered",
             "plugin:deep-link|register", "plugin:deep-link|unregister",
             // Keys that are not keys of a granted command.
             "plugin:", "plugin:fs", "plugin:fs|", "plugin:|read_file", "plugin:FS|read_file", "plugin:fs|READ_FILE",
             "plugin:fs|read_file ", "plugin: fs|read_file", "plugin:fs|read_file|x", "plugin:fs|*", "plugin:*|read_file",
             "plugin:fs|read_file\n", "plugin:single-instance|anything",
         }) {
        // Key matching is exact: case, surrounding spaces, an extra bar, wildcards and a trailing
        // newline all refuse.
        SCOPED_TRACE(key);
        EXPECT_FALSE(check(key));
    }
    EXPECT_EQ(check("plugin:fs|seek").error(), "Command \"plugin:fs|seek\" is not allowed in window \"main\".");
    // A newline in the key is written as \x0A in the message.
    EXPECT_EQ(check("plugin:fs|x\n").error(), "Command \"plugin:fs|x\\x0A\" is not allowed in window \"main\".");
}

TEST(Authority, MatchesTheWindowLabelExactly) {
    for (auto const* window : { "Main", "main ", " main", "mai", "mainx", "", "*", "pdf-export", "settings" }) {
        SCOPED_TRACE(window);
        // Labels that differ by case, spaces, a prefix, a suffix or a wildcard are refused, as are
        // the empty label and other real windows.
        EXPECT_FALSE(check("plugin:fs|read_file", window));
    }
}

TEST(Authority, OpensOnlyPdfFilesWithOpenPath) {
    // The cases show that ".." and "." are resolved before the extension is checked. The extension
    // is compared without case: "/home/user/run.sh/../report.pdf/.." ends at "/home/user" and is
    // refused, while "report.pdf/." passes.
    expect_targets("plugin:opener|open_path", ScopeTarget::Kind::Path, {
             { "/home/user/report.pdf", true },
             { "/home/user/REPORT.PDF", true },
             { "/home/user/report.Pdf", true },
             { "/home/user/a/../report.pdf", true },
             { "/home/user/notes.txt", false },
             { "/home/user/report.docx", false },
             { "/home/user/report.pdf.docx", false },
             { "/home/user/pdf", false },
             { "/home/user/run.sh/../report.pdf/..", false },
             { "/home/user/report.pdf/.", true },
             { "report.pdf", false },
         });
    EXPECT_EQ(check("plugin:opener|open_path", "main", OriginKind::App, { path("/home/user/notes.txt") }).error(),
        "Path \"/home/user/notes.txt\" is outside the scope of command \"plugin:opener|open_path\" in window \"main\".");
    // A relative path gets its own message, "not absolute", instead of the out-of-scope one.
    EXPECT_EQ(check("plugin:opener|open_path", "main", OriginKind::App, { path("report.pdf") }).error(),
        "Path \"report.pdf\" given to command \"plugin:opener|open_path\" in window \"main\" is refused: The path is not absolute.");
}

TEST(Authority, OpensOnlyWebMailAndTelephoneAddresses) {
    // Only http, https, mailto and tel pass, in any case. Other schemes, the application's own
    // schemes, "https:" without slashes, surrounding whitespace and the empty text are refused.
    expect_targets("plugin:opener|open_url", ScopeTarget::Kind::Url, {
             { "https://example.com/a?b#c", true },
             { "http://example.com", true },
             { "mailto:someone@example.com", true },
             { "tel:+441234567890", true },
             { "HTTPS://example.com", true },
             { "Mailto:someone@example.com", true },
             { "file:///etc/passwd", false },
             { "ftp://example.com/file", false },
             { "javascript:alert(1)", false },
             { "JavaScript:alert(1)", false },
             { "data:text/html,x", false },
             { "vellora://open", false },
             { "vellora-asset://localhost/x", false },
             { "https:example.com", false },
             { " https://example.com", false },
             { "https://example.com\n", false },
             { "", false },
         });
    EXPECT_EQ(check("plugin:opener|open_url", "main", OriginKind::App, { url("file:///etc/passwd") }).error(),
        "URL \"file:///etc/passwd\" is outside the scope of command \"plugin:opener|open_url\" in window \"main\".");
}

TEST(Authority, AdmitsEveryAbsolutePathToTheFileSystemPlugin) {
    // Any absolute path passes, including "/" itself, spaces, ".." and non-ASCII names; only the
    // relative one is refused.
    expect_targets("plugin:fs|write_text_file", ScopeTarget::Kind::Path, {
        { "/p/.vellor_project", true },
        { "/home/user/.config/app/settings.json", true },
        { "/", true },
        { "/a b/c d.md", true },
        { "/home/user/notes/../.hidden", true },
        { "/home/user/résumé.md", true },
        { "notes/today.md", false },
    });
    // Each path of a call is checked; one bad path refuses the call.
    EXPECT_TRUE(check("plugin:fs|rename", "main", OriginKind::App, { path("/a/old.md"), path("/a/new.md") }));
    // One relative path among two refuses the whole rename.
    EXPECT_FALSE(check("plugin:fs|rename", "main", OriginKind::App, { path("/a/old.md"), path("new.md") }));
    // The four-character path holds a NUL byte, and is refused.
    EXPECT_FALSE(check("plugin:fs|read_file", "main", OriginKind::App, { path(std::string("/a\0b", 4)) }));
    // The file-system scope names paths only.
    EXPECT_FALSE(check("plugin:fs|read_file", "main", OriginKind::App, { url("https://example.com") }));
}

TEST(Authority, ChecksTargetsOnlyAgainstScopesThatNameTheirKind) {
    // The opener's scopes name URLs and PDF files: a path to reveal in its folder is no scope target, and
    // is refused if one is passed as one.
    EXPECT_TRUE(check("plugin:opener|reveal_item_in_dir"));
    // Without targets the call passes; the same call with a path target is refused.
    EXPECT_FALSE(check("plugin:opener|reveal_item_in_dir", "main", OriginKind::App, { path("/home/user/notes.md") }));
    // A path target is refused here because the scope of open_url names URLs.
    EXPECT_FALSE(check("plugin:opener|open_url", "main", OriginKind::App, { path("/home/user/report.pdf") }));
    // A family with no scope at all admits no target.
    EXPECT_FALSE(check("plugin:dialog|open", "main", OriginKind::App, { path("/home/user") }));
}

// App commands such as open_document are granted by window: "main" has its own set and
// "pdf-export" its own pair. A trailing space in the command name refuses it.
TEST(Authority, ProgramCommandsComeOnlyFromTheApplicationsPages) {
    struct Case {
        char const* command;
        char const* window;
        OriginKind origin;
        bool allowed;
    };
    for (auto const& [command, window, origin, allowed] : std::initializer_list<Case> {
             { "open_document", "main", OriginKind::App, true },
             { "save_document_draft", "main", OriginKind::App, true },
             { "take_opened_files", "main", OriginKind::App, true },
             { "export_document_to_pdf", "main", OriginKind::App, true },
             { "open_document", "main", OriginKind::Other, false },
             { "take_pdf_export_document", "pdf-export", OriginKind::App, true },
             { "pdf_export_document_rendered", "pdf-export", OriginKind::App, true },
             { "take_pdf_export_document", "pdf-export", OriginKind::Other, false },
             { "open_document", "pdf-export", OriginKind::App, false },
             { "save_document_draft", "pdf-export", OriginKind::App, false },
             { "export_document_to_pdf", "pdf-export", OriginKind::App, false },
             { "take_pdf_export_document ", "pdf-export", OriginKind::App, false },
             { "open_document", "settings", OriginKind::App, false },
             { "open_document", "", OriginKind::App, false },
         }) {
        SCOPED_TRACE(std::string(command) + " in " + window);
        // Both entry points must agree on every case: authorize_app_command and the general check.
        EXPECT_EQ(bool(authorize_app_command(command, window, origin)), allowed);
        // The one check point decides them the same way.
        EXPECT_EQ(bool(check(command, window, origin)), allowed);
    }
    EXPECT_EQ(authorize_app_command("open_document", "pdf-export", OriginKind::App).error(),
        "Command \"open_document\" is not allowed in window \"pdf-export\".");
    EXPECT_EQ(authorize_app_command("open_document", "main", OriginKind::Other).error(),
        "Command \"open_document\" is not allowed from a page outside the application in window \"main\".");
}

namespace {

// A table of its own, with what the built-in one leaves empty: a denied key, a deny value and a window
// pattern with a wildcard.
constexpr std::string_view any_window[] = { "*" };
// The wildcard in "editor-*" lets any label with that prefix match, such as "editor-1".
constexpr std::string_view main_window[] = { "main" };
constexpr std::string_view editor_windows[] = { "editor-*" };
constexpr Grant any_window_grant[] = { { any_window, std::nullopt } };
constexpr Grant main_grant[] = { { main_window, std::nullopt } };
constexpr Grant editor_grant[] = { { editor_windows, std::nullopt } };
// Scope number 7 ties this grant to the numbered entry in command_scopes.
constexpr Grant scoped_grant[] = { { editor_windows, 7 } };
constexpr CommandGrants allowed[] = {
    { "plugin:fs|read_file", any_window_grant },
    { "plugin:fs|remove", editor_grant },
    { "plugin:opener|open_path", scoped_grant },
};
// Denies read_file in "main" even though the any-window grant would allow it.
constexpr CommandGrants denied[] = { { "plugin:fs|read_file", main_grant } };
constexpr ScopeValue fs_allow[] = { { ScopeValue::Kind::Path, "/home/**" } };
// Within the allowed /home tree, any user's .ssh folder is denied.
constexpr ScopeValue fs_deny[] = { { ScopeValue::Kind::Path, "/home/*/.ssh/**" } };
// Replaces the built-in PDF rule for open_path in this table: Markdown files are allowed.
constexpr ScopeValue open_allow[] = { { ScopeValue::Kind::Path, "**/*.md" } };
constexpr NumberedScope command_scopes[] = { { 7, { open_allow, {} } } };
constexpr PluginScope global_scopes[] = { { "fs", { fs_allow, fs_deny } } };
constexpr CapabilityTable table { "test", "", allowed, denied, command_scopes, global_scopes, false, {} };

}

TEST(CompiledCapability, DeniesBeforeItAllows) {
    // Compilation must succeed before any authorize call on the result.
    auto const capability = CompiledCapability::compile(table);
    ASSERT_TRUE(capability) << capability.error();
    auto const read = [&](std::string_view window, std::string target) {
        std::vector<ScopeTarget> const targets { path(std::move(target)) };
        return bool(capability->authorize("plugin:fs|read_file", window, OriginKind::App, targets));
    };
    EXPECT_TRUE(read("editor-1", "/home/user/notes.md"));
    // The deny map wins over the "*" grant for "main".
    EXPECT_FALSE(read("main", "/home/user/notes.md"));           // the denied map names "main"
    EXPECT_FALSE(read("editor-1", "/home/user/.ssh/id_ed25519"));  // a deny value
    // ".." is resolved before matching, so this path lands in .ssh and hits the deny value.
    EXPECT_FALSE(read("editor-1", "/home/user/notes/../.ssh/id_ed25519"));
    EXPECT_FALSE(read("editor-1", "/etc/passwd"));  // outside every allow value
    EXPECT_FALSE(read("editor-1", "/home/../etc/passwd"));

    // fs|remove is granted only to editor-* windows, so "editor-2" passes and "main" does not.
    EXPECT_TRUE(capability->authorize("plugin:fs|remove", "editor-2", OriginKind::App, {}));
    EXPECT_FALSE(capability->authorize("plugin:fs|remove", "main", OriginKind::App, {}));
    // No window may call a program command when the table lists none.
    EXPECT_FALSE(capability->authorize_app_command("open_document", "main", OriginKind::App));

    std::vector<ScopeTarget> const markdown { path("/x/a.md") }, pdf { path("/x/a.pdf") };
    // The numbered scope admits the .md file and refuses the PDF that the built-in table would
    // accept.
    EXPECT_TRUE(capability->authorize("plugin:opener|open_path", "editor-1", OriginKind::App, markdown));
    EXPECT_FALSE(capability->authorize("plugin:opener|open_path", "editor-1", OriginKind::App, pdf));
}

TEST(CompiledCapability, RefusesATableThatDoesNotCompile) {
    static constexpr ScopeValue broken[] = { { ScopeValue::Kind::Path, "/home/[" } };
    static constexpr PluginScope broken_scopes[] = { { "fs", { broken, {} } } };
    constexpr CapabilityTable broken_pattern { "test", "", allowed, {}, command_scopes, broken_scopes, false, {} };
    // The allow patterns are compiled up front, and an unclosed "[" fails compilation with this
    // message.
    EXPECT_EQ(CompiledCapability::compile(broken_pattern).error(), "The pattern \"/home/[\" has a \"[\" that is not closed.");

    // The allowed grants still point at scope 7, but this table gives no command scopes, so
    // compilation refuses it.
    constexpr CapabilityTable missing_scope { "test", "", allowed, {}, {}, global_scopes, false, {} };
    EXPECT_EQ(CompiledCapability::compile(missing_scope).error(),
        "The capability grants plugin:opener|open_path a command scope it does not hold.");
}
