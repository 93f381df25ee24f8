// The program on GTK and WebKitGTK, in this process: built as `run` builds it, with the real setup step,
// menu, dispatcher and exit flush. Each case runs as a test of its own under its own Xvfb server.

#include "framework/gtk/backend.h"
#include "src/document/cache.h"
#include "src/document/document_file.h"
#include "src/document/drafts.h"
#include "src/document/housekeeping.h"
#include "src/lib.h"
#include "src/opened_files.h"
#include "tests/plugins/temporary_home.h"
#include "tests/shell/expected_menu.h"

#include <gtk/gtk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace vellora::tests {

namespace fs = std::filesystem;
using namespace framework;
namespace single_instance = plugins::single_instance;
using ::testing::Contains;
using ::testing::IsEmpty;

// Each test builds the real program in this process; SetUp builds the context once, and
// `run_program` and `handle` reuse it.
class ShellGui : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        // Without a display GTK cannot start, and the test stops here.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        auto made = build_context();
        ASSERT_TRUE(made) << made.error();
        context.emplace(std::move(*made));
    }

    // Runs the program until its loop ends; `ready` runs once the setup step has. Answers the exit code.
    int run_program(std::function<void(App&, gtk::GtkBackend&)> ready) {
        // The test claims the single-instance name as the program would. A Listener means this
        // process now owns the name; any other answer means another holder has it. The later
        // launch in one test relies on finding the name owned here.
        auto claimed = single_instance::claim(single_instance_name(*context), { { "vellora" }, root().string() });
        if (!claimed || !std::holds_alternative<std::unique_ptr<single_instance::Listener>>(*claimed)) {
            ADD_FAILURE() << "the single-instance name is taken";
            return -1;
        }
        // The raw backend pointer is kept for `ready`, since ownership moves into the app.
        auto backend = std::make_unique<gtk::GtkBackend>(gtk::BackendOptions {});
        auto* gtk_backend = backend.get();
        auto app = app_builder(*context, std::move(std::get<std::unique_ptr<single_instance::Listener>>(*claimed))).build(app_config(*context), std::move(backend));
        if (!app) {
            ADD_FAILURE() << app.error();
            return -1;
        }
        gtk_backend->attach(**app);
        // The program's own handler sees every event before the test's callback, so `ready` always
        // acts after the program has handled Ready.
        return (*app)->run([&](App& app, RunEvent event) {
            on_run_event(app, event);
            if (event == RunEvent::Ready)
                ready(app, *gtk_backend);
        });
    }

    document::cache::AppHandle const& handle() {
        // Made once from the identifier and version, so every helper uses the same cache
        // locations.
        if (!m_handle)
            m_handle.emplace(context->config.identifier, context->config.version);
        return *m_handle;
    }

    // A document whose working folder holds a draft the file lacks, as an earlier session leaves it.
    void leave_dirty(std::string const& path, std::string const& document) {
        // Saved through the program's blocking call, so the draft is on disk before the next step.
        auto const saved = document::save_document_draft_blocking(handle(), path, document, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(saved) << saved.error();
        auto const folder = document::cache::ensure_working_folder(handle(), document::cache::key_for_path(path));
        ASSERT_TRUE(folder) << folder.error();
        // The document's path is written into its working folder, in a file named "path", with an
        // atomic write.
        ASSERT_TRUE(document::cache::write_atomically(*folder / "path", path));
    }

    // The documents root joined with the path's key.
    fs::path working_folder(std::string const& path) { return *document::cache::documents_root(handle()) / document::cache::key_for_path(path); }

    std::optional<configuration::ApplicationContext> context;

private:
    std::optional<XdgAppHandle> m_handle;
};

static GtkWidget* menu_bar_of(GtkWidget* window) {
    // The window's single child is searched for the first direct child that is a menu bar, and
    // null is returned when none is found. The list from gtk_container_get_children is freed; its
    // widgets are not.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar = nullptr;
    for (GList* child = children; child && !bar; child = child->next)
        if (GTK_IS_MENU_BAR(child->data))
            bar = GTK_WIDGET(child->data);
    g_list_free(children);
    return bar;
}

// The accelerators bound to an item, as GTK names them.
static std::vector<std::string> bound_accelerators(GtkWidget* item) {
    std::vector<std::string> names;
    // Each accelerator closure of the item is looked up in its group to find the key and modifiers
    // bound to it. Closures with no group or no key are skipped.
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* node = closures; node; node = node->next) {
        auto* closure = static_cast<GClosure*>(node->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        // The search callback matches by closure identity, receiving the closure as user data.
        GtkAccelKey* key = group ? gtk_accel_group_find(group, [](GtkAccelKey*, GClosure* found, gpointer wanted) -> gboolean { return found == wanted; }, closure) : nullptr;
        if (key) {
            // gtk_accelerator_name returns a newly allocated string, so it is copied and then
            // freed.
            gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
            names.emplace_back(name);
            g_free(name);
        }
    }
    g_list_free(closures);
    return names;
}

// The expected accelerator in GTK's own spelling, so both sides are written the same way.
static std::string canonical(std::string_view accelerator) {
    guint key = 0;
    GdkModifierType modifiers {};
    // Parsing and then naming normalizes the spelling, so expected and bound accelerators compare
    // as equal strings.
    gtk_accelerator_parse(std::string(accelerator).c_str(), &key, &modifiers);
    gchar* name = gtk_accelerator_name(key, modifiers);
    std::string canonical = name;
    g_free(name);
    return canonical;
}

// One row of the menu as displayed, in depth-first order; the menu bar's own items have depth 0.
struct ShownRow {
    int depth;
    bool submenu;
    bool separator;
    std::string text;
    std::vector<std::string> accelerators;
    bool sensitive;
    GtkWidget* widget;
};

static void shown_rows(GtkWidget* shell, int depth, std::vector<ShownRow>& rows) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* node = children; node; node = node->next) {
        GtkWidget* widget = GTK_WIDGET(node->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            // Separators have no text or keys and count as sensitive.
            rows.push_back({ depth, false, true, {}, {}, true, widget });
            continue;
        }
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget));
        char const* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        // A null label becomes the empty string.
        rows.push_back({ depth, submenu != nullptr, false, label ? label : "", bound_accelerators(widget), gtk_widget_get_sensitive(widget) != FALSE, widget });
        // A submenu's rows follow its own row directly, one level deeper, so the flat list is a
        // depth-first walk.
        if (submenu)
            shown_rows(submenu, depth + 1, rows);
    }
    g_list_free(children);
}

static std::vector<ShownRow> shown_menu(gtk::GtkBackend& backend) {
    std::vector<ShownRow> rows;
    GtkWidget* window = backend.gtk_window("main");
    GtkWidget* bar = window ? menu_bar_of(window) : nullptr;
    // A missing main window or menu bar fails the test, and no rows are returned.
    EXPECT_NE(bar, nullptr);
    if (bar)
        shown_rows(bar, 0, rows);
    return rows;
}

static GtkWidget* shown_item(std::vector<ShownRow> const& rows, std::string_view text) {
    // The first row with that text wins.
    for (auto const& row : rows)
        if (row.text == text)
            return row.widget;
    ADD_FAILURE() << "no menu item " << text;
    return nullptr;
}

// Calls a command as window "main"'s page would; answers the JSON text or "error: …".
static std::string call(App& app, std::string const& command, std::string const& body) {
    std::optional<Answer> received;
    Responder responder(app.main_queue(), [&](Answer answer) { received = std::move(answer); });
    app.handle_invoke({ .command = command, .caller = { .window_label = "main", .origin = Origin::App }, .headers = { { "Content-Type", "application/json" } }, .read_body = [body] { return Result<std::string>(body); } },
        std::move(responder));
    // Nothing waits here: an answer not given by the time handle_invoke returns reads as "(no
    // answer)".
    if (!received)
        return "(no answer)";
    return *received ? std::get<Json>(**received).dump() : "error: " + received->error();
}

TEST_F(ShellGui, TheMenuBarIsTheProductsTableWithExportToDisabled) {
    bool checked = false;
    EXPECT_EQ(run_program([&](App& app, gtk::GtkBackend& backend) {
        auto const rows = shown_menu(backend);
        std::vector<ExpectedMenuRow> expected;
        // Rows marked as not shown are left out of the comparison.
        for (auto const& row : expected_menu)
            if (row.shown)
                expected.push_back(row);
        // The sizes are compared first, then rows up to the shorter length, so a length mismatch
        // still reports which rows differ.
        EXPECT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) {
            SCOPED_TRACE(std::to_string(i) + ": " + std::string(expected[i].text));
            EXPECT_EQ(rows[i].depth, expected[i].depth);
            EXPECT_EQ(rows[i].separator, expected[i].kind == RowKind::Separator);
            EXPECT_EQ(rows[i].submenu, expected[i].kind == RowKind::Submenu);
            EXPECT_EQ(rows[i].text, expected[i].text);
            EXPECT_EQ(rows[i].sensitive, expected[i].enabled);
            // The predefined items' keys are the menu facility's (the edit items' are shown, not bound).
            // The backend may bind a shifted symbol a second time, as the layout delivers it.
            if (expected[i].kind == RowKind::Item) {
                // An item with no accelerator must have none bound. One with an accelerator must
                // have it among those bound, since extra bindings may exist.
                if (expected[i].accelerator.empty())
                    EXPECT_THAT(rows[i].accelerators, IsEmpty());
                else
                    EXPECT_THAT(rows[i].accelerators, Contains(canonical(expected[i].accelerator)));
            }
        }

        // Enabling the submenu makes its five items usable at once; they were enabled all along.
        EXPECT_EQ(call(app, "set_export_menu_enabled", R"({"enabled":"true"})"),
            "error: Invalid argument `enabled` of command `set_export_menu_enabled`: expected a boolean, got a string.");
        // The string is rejected, and the submenu stays insensitive.
        EXPECT_FALSE(gtk_widget_get_sensitive(shown_item(rows, "Export to")));
        EXPECT_EQ(call(app, "set_export_menu_enabled", R"({"enabled":true})"), "null");
        EXPECT_TRUE(gtk_widget_get_sensitive(shown_item(rows, "Export to")));
        // gtk_widget_is_sensitive also takes the parents into account, so the items read as
        // sensitive only once "Export to" is enabled.
        for (auto const* text : { "PDF", "Word", "EPUB", "Markdown", "HTML" })
            EXPECT_TRUE(gtk_widget_is_sensitive(shown_item(rows, text))) << text;
        checked = true;
        // Closing main ends the loop, so `run_program` returns and its exit code can be checked.
        app.close_window("main");
    }),
        0);
    // Shows that the `ready` callback actually ran.
    EXPECT_TRUE(checked);
}

TEST_F(ShellGui, EachItemEmitsItsMenuEventAndCloseWindowClosesMain) {
    std::vector<std::string> heard;
    std::vector<std::string> expected;
    bool closed_by_menu = false;
    EXPECT_EQ(run_program([&](App& app, gtk::GtkBackend& backend) {
        for (auto const& row : expected_menu) {
            // close_window is skipped here and handled on its own below.
            if (row.kind != RowKind::Item || row.id == "close_window")
                continue;
            std::string event = "menu:" + std::string(row.id);
            // Underscores in the id become dashes: an id "a_b" gives the event "menu:a-b".
            std::replace(event.begin(), event.end(), '_', '-');
            expected.push_back(event);
            // Every listener is registered before any activation, so no emission is missed.
            app.listen(event, [&heard, event](Json const& payload) { heard.push_back(event + " " + payload.dump()); });
        }
        // Listened to as well, so any emission for it would show up in `heard`.
        app.listen("menu:close-window", [&heard](Json const&) { heard.push_back("menu:close-window"); });
        auto const rows = shown_menu(backend);

        // Chosen from the menu.
        for (auto const& row : expected_menu)
            if (row.kind == RowKind::Item && row.id != "close_window")
                gtk_menu_item_activate(GTK_MENU_ITEM(shown_item(rows, row.text)));
        std::vector<std::string> nulls;
        for (auto const& event : expected)
            nulls.push_back(event + " null");
        // Each item emits exactly once, in table order, with a null payload.
        EXPECT_EQ(heard, nulls);

        // Pressed as keys: the own accelerators reach the menu; the edit keys stay with the page.
        heard.clear();
        GObject* window = G_OBJECT(backend.gtk_window("main"));
        std::vector<std::string> pressed;
        for (auto const& row : expected_menu) {
            if (row.kind != RowKind::Item || row.accelerator.empty() || row.id == "close_window")
                continue;
            guint key = 0;
            GdkModifierType modifiers {};
            gtk_accelerator_parse(std::string(row.accelerator).c_str(), &key, &modifiers);
            // gtk_accel_groups_activate answers whether an accelerator group on the window handled
            // the key.
            EXPECT_TRUE(gtk_accel_groups_activate(window, key, modifiers)) << row.accelerator;
            std::string event = "menu:" + std::string(row.id);
            std::replace(event.begin(), event.end(), '_', '-');
            pressed.push_back(event + " null");
        }
        EXPECT_EQ(heard, pressed);
        for (auto const* keys : { "<Primary>z", "<Primary><Shift>z", "<Primary>x", "<Primary>c", "<Primary>v", "<Primary>a" }) {
            guint key = 0;
            GdkModifierType modifiers {};
            gtk_accelerator_parse(keys, &key, &modifiers);
            // FALSE means no group on the window consumed these keys.
            EXPECT_FALSE(gtk_accel_groups_activate(window, key, modifiers)) << keys;
        }

        heard.clear();
        // Nothing is emitted for it: the window closes, and with it the loop ends.
        gtk_menu_item_activate(GTK_MENU_ITEM(shown_item(rows, "Close Window")));
        closed_by_menu = true;
    }),
        0);
    EXPECT_TRUE(closed_by_menu);
    // Nothing was emitted for Close Window, even after the window closed.
    EXPECT_TRUE(heard.empty());
}

TEST_F(ShellGui, DocumentsLeftDirtyArePackedWhenTheWindowClosesAfterRunningTasksEnd) {
    auto const left = (root() / "left.vellor").string();
    auto const late = (root() / "late.vellor").string();
    // Documents whose files exist: the flush never makes a file at a path where none is.
    write("left.vellor", "");
    write("late.vellor", "");
    // Only "left" is dirty at start; "late" becomes dirty during shutdown.
    leave_dirty(left, R"({"type":"doc","content":[{"type":"paragraph"}]})");

    EXPECT_EQ(run_program([&](App& app, gtk::GtkBackend&) {
        // A task that is still running when the window closes: it writes its draft only once the
        // application has stopped taking tasks, so only a flush that waits for it can pack that draft.
        ASSERT_TRUE(app.spawn_blocking([this, &app, late] {
            // spawn_blocking answers false once the app stops taking tasks. Until then, the task
            // keeps spawning empty tasks, 1 ms apart.
            while (app.spawn_blocking([] { }))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            leave_dirty(late, R"({"type":"doc","content":[]})");
        }));
        // Closing main starts shutdown while the task is still looping.
        app.close_window("main");
    }),
        0);

    for (auto const& path : { left, late }) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(fs::is_regular_file(path));
        // Neither working folder still holds a dirty draft: the flush packed both into their
        // files.
        EXPECT_FALSE(document::dirty_document_in(working_folder(path)));
        auto const opened = document::peek_document_blocking(path);
        ASSERT_TRUE(opened) << opened.error();
        // Each file now holds a document.
        EXPECT_TRUE(opened->has_value());
    }
    // "late" holds exactly the draft written after tasks stopped, so the flush waited for that
    // task.
    EXPECT_EQ(*document::peek_document_blocking(late), std::optional<std::string>(R"({"type":"doc","content":[]})"));
}

TEST_F(ShellGui, ALaterLaunchHandsItsFileOverAndLeavesTheRunningInstancesFilesAlone) {
    auto const work = root() / "work";
    // The file the later launch names, relative to its working directory "work".
    write("work/docs/a.vellor", "# A");
    fs::path staged, clean;
    std::optional<gint> later_status;
    int announcements = 0;
    std::vector<std::string> queued;

    EXPECT_EQ(run_program([&](App& app, gtk::GtkBackend&) {
        // What the running instance has in use: a staging file and a clean working folder.
        staged = *document::cache::staging_path(app, "vellor-document", "vellor");
        // `write` takes paths under the temporary home, so the staging path is made relative to
        // it.
        write(fs::relative(staged, root()), "staged");
        auto const folder = *document::cache::ensure_working_folder(app, document::cache::key_for_path("/in/use.vellor"));
        ASSERT_TRUE(document::cache::write_working_document(folder, "{}"));
        // Marked clean, so the folder has a working document but is not dirty.
        ASSERT_TRUE(document::cache::mark_clean(folder, "{}"));
        clean = folder;

        // Closes main only once the later process has exited and the opened-files event has been
        // heard. Whichever of the two comes second triggers the close.
        auto const finish_when_done = [&app, &later_status, &announcements, &queued] {
            if (!later_status || announcements == 0)
                return;
            // The queued paths are taken before main is closed.
            queued = app.state<opened_files::OpenedFiles>().value()->take();
            app.close_window("main");
        };
        app.listen(opened_files::opened_files_event, [&announcements, finish_when_done](Json const&) {
            ++announcements;
            finish_when_done();
        });
        // The file argument is relative and uneven ("./", "..", "//") and resolved from "work", so
        // the expected queue entry, "work/docs/a.vellor", shows it was made absolute and
        // normalized. The deep link comes after it.
        char const* argv[] = { VELLORA_EXECUTABLE, "./docs/../docs//a.vellor", "vellora://open/x", nullptr };
        GPid pid = 0;
        GError* error = nullptr;
        // The child is not reaped automatically, so the child watch below can collect its status.
        ASSERT_TRUE(g_spawn_async(work.c_str(), const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
            << (error ? error->message : "");
        struct Watch {
            std::optional<gint>* status;
            std::function<void()> finish;
        };
        // Watch carries the status slot and the finisher into the C callback; the destroy notify
        // deletes it when the source is removed.
        g_child_watch_add_full(
            G_PRIORITY_DEFAULT, pid,
            [](GPid pid, gint status, gpointer data) {
                auto* watch = static_cast<Watch*>(data);
                *watch->status = status;
                // The pid is closed with g_spawn_close_pid once the watch has fired.
                g_spawn_close_pid(pid);
                watch->finish();
            },
            new Watch { &later_status, finish_when_done }, [](gpointer data) { delete static_cast<Watch*>(data); });
    }),
        0);

    ASSERT_TRUE(later_status);
    EXPECT_TRUE(WIFEXITED(*later_status));
    EXPECT_EQ(WEXITSTATUS(*later_status), 0);
    // The later launch handed over exactly once.
    EXPECT_EQ(announcements, 1);
    // Only the file was queued, as an absolute normalized path.
    EXPECT_EQ(queued, std::vector<std::string> { (work / "docs/a.vellor").string() });
    EXPECT_TRUE(fs::exists(staged));
    // The running instance's staging file and clean working document are both still there.
    EXPECT_TRUE(fs::exists(clean / "document.json"));
}

}
