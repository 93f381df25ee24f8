#pragma once

// Changes that the page could put neither into their document files nor into their working copies (the
// data folder and the document's own disk both refused them): the page names the documents that hold
// such changes, and a close or quit that the user asks for first asks whether to drop them. A quit by a
// signal asks nothing. Everything here runs on the main thread, except the state's own methods.

#include "framework/app.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vellora::unsaved_changes {

// Managed state: each window's documents with changes that could not be saved, as its page last named
// them, and whether the question is on screen.
class UnsavedChanges {
public:
    UnsavedChanges() = default;
    // Moved once, into the state registry, before any other thread can see it: no lock is needed.
    UnsavedChanges(UnsavedChanges&& other) noexcept
        : m_paths(std::move(other.m_paths)) { }
    UnsavedChanges& operator=(UnsavedChanges&&) = delete;

    // Replaces the window's list; an empty one removes it.
    void set(std::string const& label, std::vector<std::string> paths);
    // The window's documents, in its page's order.
    std::vector<std::string> paths_of(std::string const& label) const;
    // The documents of every window, each once, by window label and then in the page's order.
    std::vector<std::string> paths() const;
    // Takes the question's turn: false while another question is on screen.
    bool begin_asking();
    void end_asking();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::string>> m_paths;
    bool m_asking { false };
};

inline constexpr char const* quit_anyway = "Quit anyway";
inline constexpr char const* stay = "Cancel";

// "Plan.vellor has changes that could not be saved. Quit anyway?", the documents named by their file
// names ("A.vellor and B.vellor have …", "A.vellor, B.vellor and C.vellor have …").
std::string quit_question(std::vector<std::string> const& paths);

// The inline command `set_unsaved_documents` (`paths`, a list of document paths): the calling window's
// documents with changes that could not be saved, replacing what it named before.
Result<framework::Json> set_unsaved_documents(framework::Call& call);

// The application's close guard: with no unsaved changes the close or quit goes ahead at once; otherwise
// the question is asked, modal to the window, and only "Quit anyway" lets it go ahead. A request made
// while the question is on screen is dropped.
void guard_close(framework::App& app, std::string const& label, framework::CloseCause cause, std::function<void()> proceed);

// No commands: a window's list goes with its page (a reload, the window closed).
framework::Plugin unsaved_changes_plugin();

}
