#pragma once

// Custom URI schemes served by the application: requests from the web views, answered (possibly later,
// from a worker) through a one-shot responder that finishes on the main thread.

#include "framework/ipc.h"
#include "framework/one_shot.h"

#include <functional>
#include <string>
#include <string_view>

namespace vellora::framework {

class App;

// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stays as it is. The result is
// bytes, not necessarily valid UTF-8.
std::string percent_decode(std::string_view text);

// A request to a custom scheme. Its body is not read: no scheme of the application looks at one, and
// WebKitGTK 2.50 crashes when asked for a body that a page sent as a Blob, so a page must not be able to
// make the native side ask.
struct SchemeRequest {
    std::string method {};
    std::string uri {};
    // The path of the URI, still percent-encoded ("/0123…%2Fabcd….png").
    std::string path {};
    Headers headers {};
};

struct SchemeResponse {
    int status { 200 };
    std::string content_type {};
    Headers headers {};
    std::string body {};
};

// The scheme context: the application, and the label of the web view that sent the request.
struct SchemeContext {
    App& app;
    std::string webview_label;
};

// One-shot, any thread; dropped unanswered it answers status 500 with an empty body.
class SchemeResponder {
public:
    SchemeResponder() = default;
    SchemeResponder(MainQueue& queue, OneShot<SchemeResponse>::Sink sink)
        : m_response(queue, std::move(sink), [] { return SchemeResponse { .status = 500 }; }) { }

    void respond(SchemeResponse response) { m_response.give(std::move(response)); }
    bool responded() const { return m_response.given(); }

private:
    OneShot<SchemeResponse> m_response;
};

// Called on the main thread; returns at once and answers the responder once, now or later.
using SchemeHandler = std::function<void(SchemeContext const&, SchemeRequest, SchemeResponder)>;

}
