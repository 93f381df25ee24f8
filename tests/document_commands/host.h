#pragma once

// An application with the document commands and the image scheme on a backend that shows nothing, under
// data, cache and runtime folders of its own: calls and scheme requests go through the framework as a
// page's would, and their answers are read after the main queue has run.

#include "framework/app.h"
#include "tests/document/support.h"

#include <functional>
#include <optional>
#include <string>

namespace vellora::document::testing {

// What the page receives for a call: the JSON text, or "error: " and the message.
struct Reply {
    std::string text;
    // Whether the answer was there before the main queue ran: the call was answered inline.
    bool at_once { false };
};

class CommandHost {
public:
    // `configure`, when given, runs on the builder last: it may manage more states or replace the
    // dispatcher with one that answers more commands.
    explicit CommandHost(std::function<void(framework::AppBuilder&)> const& configure = {});
    ~CommandHost();

    Reply call(std::string const& command, std::string const& body = "{}", framework::Headers headers = {},
        std::string const& content_type = "application/json");
    Reply raw(std::string const& command, std::string const& bytes, framework::Headers headers) {
        return call(command, bytes, std::move(headers), "application/octet-stream");
    }

    struct Response {
        framework::SchemeResponse response;
        bool at_once { false };
    };
    Response request(std::string const& path, std::string const& method = "GET");

    framework::App& app() { return *m_app; }
    fs::path const& root() const { return m_root.path(); }
    fs::path documents() const;
    fs::path folder_of(std::string const& document_path) const;

private:
    TempDir m_root;
    std::unique_ptr<framework::App> m_app;
};

// A JSON string literal of the text.
std::string json_quoted(std::string_view text);

}
