/*
 * Implements the GTK dialog plugin's message, open and save commands, plus the `ask` helper for
 * other code. Each command validates its arguments into a request, rejects the Call on failure,
 * and otherwise moves the Call into a shared_ptr. It then shows a modal dialog over the caller's
 * window and resolves the Call from the dialog's response signal, destroying the dialog
 * afterwards. A file chooser's state lives in a heap Chooser attached to the widget as object
 * data, freed when the widget goes. In a scripted test run, script_dialog attaches a
 * describe/apply pair that answers each dialog from the next scripted answer once the dialog is
 * mapped. The label helpers keep page text literal under GTK mnemonics and compare buttons by
 * their visible text.
 */
#include "framework/gtk/plugins/dialog.h"
#include "framework/gtk/plugins/plugins.h"
#include "framework/gtk/plugins/scripted_answers.h"

#include "framework/gtk/backend.h"
#include "framework/plugins/command.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace vellora::framework::gtk::plugins {

namespace dialog {

// Doubles each underscore so GTK's mnemonic parsing shows it literally. For example, "Save_as"
// becomes "Save__as".
std::string button_label(std::string_view text) {
    std::string label;
    for (char c : text) {
        if (c == '_')
            label += '_';  // a label from the page has no mnemonic: "_" stands for itself
        label += c;
    }
    return label;
}

// Undoes mnemonic markup by dropping the underscore before each character. For example, "_OK"
// becomes "OK" and "Save__as" becomes "Save_as". A lone trailing "_" is kept, since nothing
// follows it.
std::string shown_label(std::string_view mnemonic_label) {
    std::string text;
    for (size_t i = 0; i < mnemonic_label.size(); ++i) {
        if (mnemonic_label[i] == '_' && i + 1 < mnemonic_label.size())
            ++i;
        text += mnemonic_label[i];
    }
    return text;
}

// Builds a glob matching the extension in any letter case. For example, "Png" becomes
// "*.[pP][nN][gG]". Glob metacharacters are each wrapped in a bracket expression of their own, so
// they match literally. A lone "*" stands for all files.
std::string case_insensitive_pattern(std::string_view extension) {
    if (extension == "*")
        return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        if (g_ascii_isalpha(c))
            pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
        else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\')
            pattern += std::string("[") + c + "]";
        else
            pattern += c;
    }
    return pattern;
}

Result<MessageRequest> read_message_request(Call const& call) {
    auto const arguments = call.arguments();
    MessageRequest request;
    request.message = VELLORA_TRY(arguments.required<std::string>("message"));
    // A missing title gives an empty window title, and a missing kind means "info". "question" is
    // not accepted from a page.
    request.title = VELLORA_TRY(arguments.optional<std::string>("title")).value_or("");
    auto const kind = VELLORA_TRY(arguments.optional<std::string>("kind")).value_or("info");
    if (kind != "info" && kind != "warning" && kind != "error")
        return failure(invalid_argument_message(call.command(), "kind", "expected \"info\", \"warning\" or \"error\", got \"" + kind + "\"."));
    request.kind = kind;
    // A list of two or three labels, shown in order with the last as the default, answers the label chosen.
    if (auto const listed = VELLORA_TRY(arguments.optional<Json>("buttons")); listed && listed->is_array()) {
        if (listed->size() < 2 || listed->size() > 3 || !std::ranges::all_of(*listed, [](Json const& label) { return label.is_string(); }))
            return failure(invalid_argument_message(call.command(), "buttons", "expected a list of two or three labels."));
        // List buttons get response ids 0, 1, 2 in order. These never match message_answer's GTK
        // responses, and message_command maps them back to labels.
        int response = 0;
        for (auto const& label : *listed)
            request.buttons.push_back({ button_label(label.get<std::string>()), response++ });
        request.answers_label = true;
        return request;
    }
    auto const buttons = VELLORA_TRY(arguments.optional<std::string>("buttons")).value_or("Ok");
    auto const ok = VELLORA_TRY(arguments.optional<std::string>("okLabel"));
    auto const cancel = VELLORA_TRY(arguments.optional<std::string>("cancelLabel"));
    // okLabel and cancelLabel are escaped because they come from the page. The default labels keep
    // their mnemonic underscore.
    if (buttons == "Ok") {
        request.buttons = { { ok ? button_label(*ok) : "_OK", GTK_RESPONSE_OK } };
    } else if (buttons == "OkCancel") {
        request.buttons = { { cancel ? button_label(*cancel) : "_Cancel", GTK_RESPONSE_CANCEL }, { ok ? button_label(*ok) : "_OK", GTK_RESPONSE_OK } };
    } else if (buttons == "YesNo") {
        request.buttons = { { cancel ? button_label(*cancel) : "_No", GTK_RESPONSE_NO }, { ok ? button_label(*ok) : "_Yes", GTK_RESPONSE_YES } };
    } else {
        return failure(invalid_argument_message(call.command(), "buttons", "expected \"Ok\", \"OkCancel\" or \"YesNo\", got \"" + buttons + "\"."));
    }
    return request;
}

// Accepting responses give true and refusing ones false. Anything else, such as closing the window
// (GTK_RESPONSE_DELETE_EVENT), gives null.
Json message_answer(int response) {
    switch (response) {
    case GTK_RESPONSE_OK:
    case GTK_RESPONSE_YES:
        return true;
    case GTK_RESPONSE_CANCEL:
    case GTK_RESPONSE_NO:
        return false;
    default:
        return nullptr;
    }
}

}

namespace {

using dialog::Button;

// A dialog's scripted answer (tests only): what it is shown as (read once it is on screen), and how an
// answer is given to it.
struct Script {
    // describe runs when the answer is taken, so it can report state the dialog only has once
    // shown. apply gives the answer to the widget.
    std::function<Json()> describe;
    std::function<void(Json const&)> apply;
};

// Takes the next scripted answer for the dialog, once the main loop is idle, and gives it.
void run_script(GtkWidget* dialog) {
    // Dialogs without a script are left alone.
    if (!g_object_get_data(G_OBJECT(dialog), "vellora-script"))
        return;
    // Holds a reference so the dialog survives until the idle callback. The callback checks that
    // it is still mapped, because it may have been hidden or answered meanwhile.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto* dialog = static_cast<GtkWidget*>(data);
            auto* script = static_cast<Script*>(g_object_get_data(G_OBJECT(dialog), "vellora-script"));
            if (script && gtk_widget_get_mapped(dialog)) {
                // When no scripted answer is taken, the dialog stays open for the test to handle.
                if (auto const answer = scripted_answers::take(script->describe()))
                    script->apply(*answer);
            }
            return G_SOURCE_REMOVE;
        },
        g_object_ref(dialog), g_object_unref);
}

// In a run started for testing, the dialog is answered from the script once it is on screen.
void script_dialog(GtkWidget* dialog, std::function<Json()> describe, std::function<void(Json const&)> apply) {
    // Outside a scripted run, nothing is attached and the describe and apply functions are simply
    // dropped.
    if (!scripted_answers::active())
        return;
    g_object_set_data_full(G_OBJECT(dialog), "vellora-script", new Script { std::move(describe), std::move(apply) },
        [](gpointer data) { delete static_cast<Script*>(data); });
    // "map" fires on every showing, and confirm_replace also calls run_script directly for a
    // chooser that stays open.
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* dialog) { run_script(dialog); }), nullptr);
}

// Answers null when the backend is not the GTK one or no window has the label. The dialog is then
// shown without a parent.
GtkWindow* window_of(App& app, std::string const& label) {
    auto* backend = dynamic_cast<GtkBackend*>(&app.backend());
    GtkWidget* window = backend ? backend->gtk_window(label) : nullptr;
    return window ? GTK_WINDOW(window) : nullptr;
}

GtkMessageType message_type(std::string const& kind) {
    // Unknown kinds fall back to info. "question" comes only from requests built in this file,
    // such as the replace question.
    return kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : kind == "question" ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
}

// A message dialog with the buttons in order (the last one is the default); `done` gets the response.
GtkWidget* show_message(GtkWindow* parent, dialog::MessageRequest const& request, std::string const& secondary, std::string const& window_label,
    std::function<void(int)> done) {
    // The message goes through "%s" so page text is never read as a format string.
    GtkWidget* widget = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), message_type(request.kind), GTK_BUTTONS_NONE, "%s",
        request.message.c_str());
    if (!secondary.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", secondary.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), request.title.c_str());
    Json labels = Json::array();
    for (auto const& button : request.buttons) {
        gtk_dialog_add_button(GTK_DIALOG(widget), button.label.c_str(), button.response);
        labels.push_back(dialog::shown_label(button.label));
    }
    if (!request.buttons.empty())
        gtk_dialog_set_default_response(GTK_DIALOG(widget), request.buttons.back().response);
    // The handler is freed by the closure's destroy notify when the widget's signals are dropped
    // on destruction.
    auto* handler = new std::function<void(int)>(std::move(done));
    g_signal_connect_data(widget, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
        (*static_cast<std::function<void(int)>*>(data))(response);
        // Every response, including closing, ends the dialog after `done` has run.
        gtk_widget_destroy(GTK_WIDGET(dialog));
    }), handler, [](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); }, GConnectFlags(0));
    auto buttons = request.buttons;
    Json const description { { "dialog", "message" }, { "window", window_label }, { "title", request.title }, { "message", request.message },
        { "detail", secondary }, { "kind", request.kind }, { "buttons", labels } };
    script_dialog(
        widget, [description] { return description; },
        [widget, buttons](Json const& answer) {
            // A null answer acts like closing the window, so the caller gets its no-choice result.
            if (answer.is_null())
                return gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
            // Buttons are matched by their visible text, the same text the description lists, and
            // the click goes through the real button.
            for (auto const& button : buttons)
                if (answer.is_string() && dialog::shown_label(button.label) == answer.get<std::string>())
                    return gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), button.response)));
            std::fprintf(stderr, "The scripted answer %s names no button of the dialog.\n", answer.dump().c_str());
        });
    gtk_widget_show(widget);
    return widget;
}

void message_command(Call& call) {
    auto const request = dialog::read_message_request(call);
    if (!request)
        return call.reject(request.error());
    // The Call moves into a shared_ptr because the response lambda outlives this function.
    auto shared = std::make_shared<Call>(std::move(call));
    auto const label = shared->caller().window_label;
    auto buttons = request->buttons;
    bool const answers_label = request->answers_label;
    show_message(window_of(shared->app(), label), *request, "", label, [shared, buttons, answers_label](int response) {
        // For named button sets the answer is true, false or null. For a list it is the chosen
        // label, or null when the dialog was closed.
        if (!answers_label)
            return shared->resolve(dialog::message_answer(response));
        for (auto const& button : buttons)
            if (button.response == response)
                return shared->resolve(dialog::shown_label(button.label));
        shared->resolve(nullptr);
    });
}

// A file chooser's request, read from the "options" argument.
struct ChooserRequest {
    GtkFileChooserAction action { GTK_FILE_CHOOSER_ACTION_OPEN };
    bool multiple { false };
    std::string title;
    std::optional<std::string> default_path;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

// Only open reads directory and multiple, so save is always a single file and not a folder.
Result<ChooserRequest> read_chooser_request(Call const& call, bool saving) {
    using framework::plugins::option_member;
    ChooserRequest request;
    request.action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    if (!saving) {
        if (auto const directory = VELLORA_TRY(option_member(call, "options", "directory", Json::value_t::boolean)); directory && directory->get<bool>())
            request.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        if (auto const multiple = VELLORA_TRY(option_member(call, "options", "multiple", Json::value_t::boolean)))
            request.multiple = multiple->get<bool>();
    }
    if (auto const title = VELLORA_TRY(option_member(call, "options", "title", Json::value_t::string)))
        request.title = title->get<std::string>();
    else
        request.title = saving ? "Save File" : request.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Open Folder" : "Open File";
    if (auto const path = VELLORA_TRY(option_member(call, "options", "defaultPath", Json::value_t::string)))
        request.default_path = path->get<std::string>();
    // One malformed filter or non-string extension rejects the whole call.
    if (auto const filters = VELLORA_TRY(option_member(call, "options", "filters", Json::value_t::array))) {
        for (auto const& filter : *filters) {
            if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() || !filter.contains("extensions") || !filter["extensions"].is_array())
                return failure(invalid_argument_message(call.command(), "options", "every filter needs a `name` and a list of `extensions`."));
            std::vector<std::string> extensions;
            for (auto const& extension : filter["extensions"]) {
                if (!extension.is_string())
                    return failure(invalid_argument_message(call.command(), "options", "every extension must be a string."));
                extensions.push_back(extension.get<std::string>());
            }
            request.filters.emplace_back(filter["name"].get<std::string>(), std::move(extensions));
        }
    }
    return request;
}

bool is_directory(std::string const& path) {
    struct stat status {};
    // stat follows symlinks, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(std::string const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// A folder path becomes the current folder. Otherwise the path is split at its last slash:
// "/tmp/a.txt" gives folder "/tmp" and name "a.txt", "/a.txt" gives "/" and "a.txt", and "a.txt"
// gives no folder. Save proposes the name even when the file is missing. Open selects the path
// only if it exists.
void apply_default_path(GtkFileChooser* chooser, ChooserRequest const& request) {
    if (!request.default_path)
        return;
    auto const& path = *request.default_path;
    if (is_directory(path)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    auto const slash = path.rfind('/');
    auto const folder = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
    auto const name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!folder.empty() && is_directory(folder))
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_current_name(chooser, name.c_str());
    else if (exists(path))
        gtk_file_chooser_select_filename(chooser, path.c_str());
}

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    // The list and each string are newly allocated, so both are freed after the paths are copied.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) {
        paths.emplace_back(static_cast<char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(files);
    return paths;
}

// What a chooser on screen waits for.
struct Chooser {
    std::shared_ptr<Call> call;
    ChooserRequest request;
    // The scripted choice of a test run, taken in place of the widget's selection.
    std::optional<std::vector<std::string>> scripted;
    // Set while the replace question is open, so responses of the chooser itself are ignored.
    bool confirming { false };
};

// Destroying the widget frees the Chooser through its object data, so `chooser` must not be used
// after this call.
void finish(GtkWidget* widget, Chooser& chooser, Json answer) {
    chooser.call->resolve(std::move(answer));
    gtk_widget_destroy(widget);
}

// Asks before an existing file is replaced; the chooser stays open when the answer is no.
void confirm_replace(GtkWidget* widget, Chooser& chooser, std::string const& path) {
    // For example, "/tmp/a.txt" gives name "a.txt" and folder "/tmp".
    auto const slash = path.rfind('/');
    auto const name = path.substr(slash + 1);
    auto const folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    dialog::MessageRequest question {
        .message = "A file named \u201c" + name + "\u201d already exists. Do you want to replace it?",
        .title = "",
        .kind = "question",
        .buttons = { { "_Cancel", GTK_RESPONSE_CANCEL }, { "_Replace", GTK_RESPONSE_ACCEPT } },
    };
    chooser.confirming = true;
    show_message(GTK_WINDOW(widget), question, "The file already exists in \u201c" + folder + "\u201d. Replacing it will overwrite its contents.",
        chooser.call->caller().window_label, [widget, &chooser, path](int response) {
            // Accepting finishes with the path. Otherwise the chooser stays open, its scripted
            // choice is cleared, and the next scripted answer is taken for it.
            chooser.confirming = false;
            if (response == GTK_RESPONSE_ACCEPT)
                return finish(widget, chooser, path);
            chooser.scripted.reset();
            run_script(widget);
        });
}

// The response of a scripted choice. GtkFileChooserDialog holds back an accepting response while its
// own selection is empty, and a scripted path need not be selectable there, so a choice of the script
// comes under a response id of its own.
constexpr int scripted_choice = 1001;

void on_chooser_response(GtkDialog* dialog, int response, gpointer data) {
    auto* widget = GTK_WIDGET(dialog);
    auto& chooser = *static_cast<Chooser*>(data);
    // A response that arrives while the replace question is up is ignored.
    if (chooser.confirming)
        return;
    // The scripted id counts as acceptance only when a scripted choice was stored. Otherwise it
    // resolves null below.
    if (response == scripted_choice && chooser.scripted)
        response = GTK_RESPONSE_ACCEPT;
    if (response != GTK_RESPONSE_ACCEPT)
        return finish(widget, chooser, nullptr);
    auto const paths = chooser.scripted ? *chooser.scripted : chosen_files(GTK_FILE_CHOOSER(dialog));
    // An empty scripted list, or no selection at all, resolves null.
    if (paths.empty())
        return finish(widget, chooser, nullptr);
    if (chooser.request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // Saving uses the first path only, and asks before replacing an existing file.
        if (exists(paths.front()))
            return confirm_replace(widget, chooser, paths.front());
        return finish(widget, chooser, paths.front());
    }
    // Open answers a list when multiple is set, otherwise only the first path.
    finish(widget, chooser, chooser.request.multiple ? Json(paths) : Json(paths.front()));
}

void chooser_command(Call& call, bool saving) {
    auto request = read_chooser_request(call, saving);
    if (!request)
        return call.reject(request.error());
    auto* chooser = new Chooser { std::make_shared<Call>(std::move(call)), std::move(*request), std::nullopt };
    auto const& options = chooser->request;
    auto const label = chooser->call->caller().window_label;
    char const* accept = saving ? "_Save" : options.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select" : "_Open";
    GtkWidget* widget = gtk_file_chooser_dialog_new(options.title.c_str(), window_of(chooser->call->app(), label), options.action, "_Cancel",
        GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    auto* file_chooser = GTK_FILE_CHOOSER(widget);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
    // Local only, so the chosen files are always local paths that can be returned as filenames.
    gtk_file_chooser_set_local_only(file_chooser, TRUE);
    // The replace question is ours, so that it looks like the other dialogs (and a test can answer it).
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, FALSE);
    // The same patterns are given to GTK and to the test description, so a script sees exactly
    // what the chooser filters by.
    Json filters = Json::array();
    for (auto const& [name, extensions] : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        Json patterns = Json::array();
        for (auto const& extension : extensions) {
            auto const pattern = dialog::case_insensitive_pattern(extension);
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            patterns.push_back(pattern);
        }
        gtk_file_chooser_add_filter(file_chooser, filter);
        filters.push_back({ { "name", name }, { "patterns", patterns } });
    }
    apply_default_path(file_chooser, options);
    g_object_set_data_full(G_OBJECT(widget), "vellora-chooser", chooser, [](gpointer data) { delete static_cast<Chooser*>(data); });
    g_signal_connect(widget, "response", G_CALLBACK(on_chooser_response), chooser);

    Json description { { "dialog", saving ? "save" : "open" }, { "window", label }, { "title", options.title },
        { "directory", options.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER }, { "multiple", options.multiple }, { "filters", filters } };
    script_dialog(
        widget,
        [widget, description, saving] {
            // The folder and name as the chooser shows them, which it knows once it is on screen.
            auto shown = description;
            std::unique_ptr<char, decltype(&g_free)> folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(widget)), &g_free);
            std::unique_ptr<char, decltype(&g_free)> name(saving ? gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(widget)) : nullptr, &g_free);
            shown["folder"] = folder ? folder.get() : "";
            shown["name"] = name ? name.get() : "";
            return shown;
        },
        [widget, chooser](Json const& answer) {
            // A null answer cancels, which resolves null.
            if (answer.is_null())
                return gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
            std::vector<std::string> paths;
            // Non-string list entries are skipped. An empty result later resolves null through
            // on_chooser_response.
            if (answer.is_string())
                paths.push_back(answer.get<std::string>());
            else if (answer.is_array())
                for (auto const& path : answer)
                    if (path.is_string())
                        paths.push_back(path.get<std::string>());
            chooser->scripted = paths;
            gtk_dialog_response(GTK_DIALOG(widget), scripted_choice);
        });
    gtk_widget_show(widget);
}

}

// Tells `done` the visible label of the clicked button, or nullopt when the dialog closes without
// one.
void dialog::ask(App& app, std::string const& label, MessageRequest const& request, std::function<void(std::optional<std::string>)> done) {
    show_message(window_of(app, label), request, "", label, [buttons = request.buttons, done = std::move(done)](int response) {
        for (auto const& button : buttons)
            if (button.response == response)
                return done(dialog::shown_label(button.label));
        done(std::nullopt);
    });
}

// All three commands run inline, and each shows a modal dialog that answers its Call later from
// the response signal.
Plugin dialog_plugin() {
    Plugin plugin { .name = "dialog" };
    plugin.commands.push_back(PluginCommand { .name = "message", .execution = Execution::Inline, .run = message_command });
    plugin.commands.push_back(PluginCommand { .name = "open", .execution = Execution::Inline, .run = [](Call& call) { chooser_command(call, false); } });
    plugin.commands.push_back(PluginCommand { .name = "save", .execution = Execution::Inline, .run = [](Call& call) { chooser_command(call, true); } });
    return plugin;
}

}
