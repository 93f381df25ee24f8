#pragma once

// The dialogs' scripted answers, for tests only. It exists only when the program is started with the
// environment setting VELLORA_TEST_DIALOG_ANSWERS naming a file that holds a JSON list of answers: the
// dialogs then take the answers in order, and each one shown is described, as one JSON line, in the
// file of that name followed by ".log". Without the setting no dialog is ever answered for the user.

#include <nlohmann/json.hpp>

#include <optional>

namespace vellora::framework::gtk::plugins::scripted_answers {

// Whether the program was started for testing with scripted answers.
bool active();

// Records a dialog that is shown and takes the next answer: a button's label, a path, a list of paths,
// or null (the dialog closed without a choice). None when inactive or when the answers have run out
// (the dialog then waits for the user).
std::optional<nlohmann::json> take(nlohmann::json const& description);

}
