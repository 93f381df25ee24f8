/*
 * Keeps, per window label, the documents whose changes could not be saved, and uses them to hold
 * back a close or quit. The page fills its window's list through set_unsaved_documents, and the
 * plugin's page-gone hook clears it. guard_close reads one window's list, or every list for a
 * quit. It asks only when begin_asking wins the single question slot, and the dialog's answer
 * releases that slot through end_asking. The map and the asking flag are shared under one mutex.
 */
#include "src/unsaved_changes.h"

#include "framework/gtk/plugins/dialog.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace vellora::unsaved_changes {

void UnsavedChanges::set(std::string const& label, std::vector<std::string> paths) {
    std::lock_guard lock(m_mutex);
    // Erasing rather than storing an empty list keeps paths_of and paths from reporting a window
    // with nothing unsaved.
    if (paths.empty())
        m_paths.erase(label);
    else
        m_paths[label] = std::move(paths);
}

std::vector<std::string> UnsavedChanges::paths_of(std::string const& label) const {
    std::lock_guard lock(m_mutex);
    auto const found = m_paths.find(label);
    // The list is returned by copy, so the caller uses it after the lock is released.
    return found == m_paths.end() ? std::vector<std::string> {} : found->second;
}

std::vector<std::string> UnsavedChanges::paths() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> all;
    for (auto const& [_, paths] : m_paths)
        for (auto const& path : paths)
            if (std::ranges::find(all, path) == all.end())
                all.push_back(path);
    return all;
}

bool UnsavedChanges::begin_asking() {
    std::lock_guard lock(m_mutex);
    // std::exchange sets the flag and returns its old value, so only the caller that found it
    // false gets true.
    return !std::exchange(m_asking, true);
}

void UnsavedChanges::end_asking() {
    std::lock_guard lock(m_mutex);
    m_asking = false;
}

std::string quit_question(std::vector<std::string> const& paths) {
    std::string names;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (index > 0)
            names += index + 1 == paths.size() ? " and " : ", ";
        names += std::filesystem::path(paths[index]).filename().string();
    }
    return names + (paths.size() == 1 ? " has" : " have") + " changes that could not be saved. Quit anyway?";
}

Result<framework::Json> set_unsaved_documents(framework::Call& call) {
    auto const unsaved = VELLORA_TRY(call.state<UnsavedChanges>());
    auto paths = VELLORA_TRY(call.arguments().required<std::vector<std::string>>("paths"));
    unsaved->set(call.caller().window_label, std::move(paths));
    return framework::Json(nullptr);
}

void guard_close(framework::App& app, std::string const& label, framework::CloseCause cause, std::function<void()> proceed) {
    auto const unsaved = app.state<UnsavedChanges>();
    // Without registered state there is nothing to protect, so the close goes ahead.
    if (!unsaved)
        return proceed();
    // A quit loses every window's changes; a closing window its own.
    auto const paths = cause == framework::CloseCause::Quit ? (*unsaved)->paths() : (*unsaved)->paths_of(label);
    if (paths.empty())
        return proceed();
    // A second request while the question is on screen is dropped; its proceed is never called.
    if (!(*unsaved)->begin_asking())
        return;
    namespace dialog = framework::gtk::plugins::dialog;
    dialog::MessageRequest const question {
        .message = quit_question(paths),
        .title = app.config().product_name,
        .kind = "warning",
        // The last button is the default: Enter stays.
        .buttons = { { dialog::button_label(quit_anyway), 0 }, { dialog::button_label(stay), 1 } },
        .answers_label = true,
    };
    dialog::ask(app, label, question, [&app, state = *unsaved, proceed = std::move(proceed)](std::optional<std::string> answer) {
        // The slot is released for every answer, including a dismissed dialog with no answer,
        // which also keeps the window open.
        state->end_asking();
        // After the dialog has finished its response: the window it belongs to may go now.
        if (answer == quit_anyway)
            app.post_to_main([proceed] { proceed(); });
    });
}

framework::Plugin unsaved_changes_plugin() {
    return { .name = "unsaved-changes", .on_page_gone = [](framework::App& app, std::string const& label) {
        if (auto unsaved = app.state<UnsavedChanges>())
            (*unsaved)->set(label, {});
    } };
}

}
