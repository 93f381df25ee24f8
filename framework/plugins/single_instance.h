#pragma once

// The single-instance plugin: one running instance per user. The first launch listens on a Unix socket
// in the abstract namespace named from the bundle identifier and the user id; a later launch connects,
// hands over its arguments and working folder, and ends. Both sides check the other's user id with
// SO_PEERCRED, so another account can neither feed paths to the running instance nor catch a launch's
// arguments by taking the name first.

#include "framework/result.h"
#include "framework/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace vellora::framework::plugins::single_instance {

// What a later launch hands over: its arguments, program path first, and its working folder.
struct HandOver {
    std::vector<std::string> argv;
    std::string cwd;
};

// The socket's name in the abstract namespace, without the leading NUL byte:
// "<identifier>.single-instance.<uid>".
std::string socket_name(std::string_view identifier, uid_t uid);

// The first instance's end: accepts hand-overs on a thread of its own from the moment it exists, and
// passes each one of the same user to the callback (on that thread). Connections of other users are
// closed unread. Stopping it (or exec) frees the name.
class Listener {
public:
    using Callback = std::function<void(HandOver)>;

    ~Listener();
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;

    // Hand-overs that arrive before the callback is set wait for it.
    void set_callback(Callback callback);

    // Made by `claim` only: the state is private to the plugin.
    struct State;
    explicit Listener(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> m_state;
};

// The later launch's outcome: the running instance has its arguments; the launch ends with status 0.
struct HandedOver { };

// A running instance of this user holds the name but did not confirm the hand-over: the launch must not
// start as a second instance on the same data folder.
struct Refused {
    std::string reason;
};

// Becomes the first instance (a listener) or hands `own` over to the running one. Fails when the name is
// held by another user's process ("The single-instance socket belongs to another user."); the program
// may then run on its own, once it holds its data folder (`lock_data_folder`).
Result<std::variant<std::unique_ptr<Listener>, HandedOver, Refused>> claim(std::string_view identifier, HandOver const& own);

// Holds the data folder for this process, through an exclusive lock on its "instance.lock" (released
// when the descriptor closes, or the process ends). Waits up to `wait` for an instance that is still
// ending (it flushes its documents after it has freed the name), then fails: "Another instance of the
// program is using the data folder <folder>."
Result<UniqueFd> lock_data_folder(std::filesystem::path const& folder, std::chrono::milliseconds wait);

}
