#pragma once

// The single-instance plugin: one running instance per user. The first launch listens on a Unix socket
// in the abstract namespace named from the bundle identifier and the user id; a later launch connects,
// hands over its arguments and working folder, and ends. Both sides check the other's user id with
// SO_PEERCRED, so another account can neither feed paths to the running instance nor catch a launch's
// arguments by taking the name first.

#include "framework/result.h"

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

// Becomes the first instance (a listener) or hands `own` over to the running one. Fails, and the
// program then runs on its own, when the name is held by another user's process ("The single-instance
// socket belongs to another user.") or the running instance does not confirm the hand-over.
Result<std::variant<std::unique_ptr<Listener>, HandedOver>> claim(std::string_view identifier, HandOver const& own);

}
