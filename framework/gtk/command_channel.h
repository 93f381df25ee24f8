#pragma once

// The application's end of a web view's command channel. The web process's extension
// (web_process/extension.cpp) asks for the view's socket when its page is created; calls arrive on that
// socket, are read on the main thread and answered on it. The socket belongs to one view, so a call's
// window is known from where it arrived; nothing about the caller is taken from the call.

#include "framework/channel_wire.h"
#include "framework/ipc.h"
#include "framework/result.h"

#include <functional>
#include <memory>
#include <string>

namespace vellora::framework::gtk {

// The main world's script: `window.__VELLORA__` = `host` plus `invoke(command, args, headers)`, built on
// the function that the extension gives the top frame of the application's documents.
std::string channel_page_script(Json const& host);

// Writes the embedded web-process extension into a private folder (once per build) and answers that
// folder, for the web context to load extensions from.
Result<std::string> install_web_extension();

// The headers a call is handled with: its content type from the body's kind, then the page's own headers
// (a content type among them does not count).
Headers call_headers(channel::BodyKind kind, channel::HeaderList headers);

// What one end accepts: calls up to `call`, answers up to `answer` bytes (tests lower them).
struct ChannelLimits {
    std::size_t call { channel::call_limit };
    std::size_t answer { channel::answer_limit };
};

class CommandChannel {
public:
    using Dispatch = std::function<void(channel::CallRecord, Responder)>;

    // A call that comes in a memory file is read on a thread of its own, and the calls after it wait
    // until it is dispatched, so that calls keep their order and the main thread never waits for one.
    // An answer larger than the limit is not sent: its call is answered "The answer is too large to
    // send.", and the channel stays open.
    CommandChannel(MainQueue& queue, Dispatch dispatch, ChannelLimits limits = {});
    ~CommandChannel();
    CommandChannel(CommandChannel const&) = delete;
    CommandChannel& operator=(CommandChannel const&) = delete;

    // A new connection, answering the page's end. The one before it (a web process that went away) is
    // closed, and calls still running for it are answered to nobody.
    Result<UniqueFd> open();

    struct Connection;

private:
    MainQueue& m_queue;
    Dispatch m_dispatch;
    ChannelLimits m_limits;
    std::shared_ptr<Connection> m_connection;
};

}
