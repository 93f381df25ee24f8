#pragma once

// The dialog plugin's decisions that need no display: how the page's arguments become buttons, labels
// and filter patterns, and what a response answers.

#include "framework/app.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework::gtk::plugins::dialog {

struct Button {
    // A GTK label with mnemonics ("_OK"); a page's text has its underscores doubled.
    std::string label;
    int response;
};

// A message or question: `message` {message, title, kind ("info", "warning", "error"), buttons ("Ok",
// "OkCancel", "YesNo"), okLabel, cancelLabel}. The buttons are in screen order; the last is the default.
struct MessageRequest {
    std::string message;
    std::string title;
    std::string kind;
    std::vector<Button> buttons;
    // Buttons given as a list of labels: the answer is the chosen label, not true or false.
    bool answers_label { false };
};

Result<MessageRequest> read_message_request(Call const& call);

// What the page receives for a message's response: true for OK or Yes, false for Cancel or No, and null
// when the dialog was closed without a button (Escape, its window's close button), so that a page can
// tell a dismissal from a refusal.
Json message_answer(int response);

// Shows a message or question modal to window `label` for native code, as the page's `message` with a
// list of labels shows one (a test run's scripted answers included), and passes `done` the text of the
// chosen button, or none when the dialog was closed without one.
void ask(App& app, std::string const& label, MessageRequest const& request, std::function<void(std::optional<std::string>)> done);

// A page's button text as a GTK label: "_" stands for itself, not for a mnemonic.
std::string button_label(std::string_view text);
// The text a GTK label shows: its mnemonic marks removed.
std::string shown_label(std::string_view mnemonic_label);

// A file-name pattern for an extension that matches in any letter case: "pdf" gives "*.[pP][dD][fF]";
// "*" matches every file.
std::string case_insensitive_pattern(std::string_view extension);

}
