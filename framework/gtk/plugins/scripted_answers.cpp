/*
 * Loads the test answer file once and hands out its answers in order, appending a description of
 * each dialog to the log beside it. call_once makes the first caller of active or take do the
 * load. An unreadable file, or anything other than a JSON list, loads as an empty list, so
 * scripting is still active even though no answers are given.
 */
#include "framework/gtk/plugins/scripted_answers.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace vellora::framework::gtk::plugins::scripted_answers {

namespace {

struct Script {
    std::string file;
    nlohmann::json answers = nlohmann::json::array();
    size_t next { 0 };
};

// Read once, on the first dialog.
Script* script() {
    static std::once_flag once;
    static std::optional<Script> loaded;
    std::call_once(once, [] {
        char const* file = std::getenv("VELLORA_TEST_DIALOG_ANSWERS");
        if (!file || !*file)
            return;
        std::ifstream stream(file);
        std::stringstream text;
        text << stream.rdbuf();
        auto answers = nlohmann::json::parse(text.str(), nullptr, false);
        loaded = Script { file, answers.is_array() ? answers : nlohmann::json::array() };
    });
    return loaded ? &*loaded : nullptr;
}

}

bool active() {
    return script() != nullptr;
}

std::optional<nlohmann::json> take(nlohmann::json const& description) {
    auto* current = script();
    if (!current)
        return std::nullopt;
    // The log is written before the check, so dialogs are recorded even after the answers run out.
    std::ofstream(current->file + ".log", std::ios::app) << description.dump() << "\n";
    if (current->next >= current->answers.size())
        return std::nullopt;
    return current->answers[current->next++];
}

}
