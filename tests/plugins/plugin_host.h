#pragma once

// An application built on a backend that shows nothing, for driving plugin commands as a page would:
// through the command channel, the real capability check and the main queue.

#include "framework/app.h"

#include <optional>
#include <string>
#include <vector>

namespace vellora::tests {

class SilentBackend final : public framework::Backend {
public:
    // The scripts the application asked a window to run: how events reach a page.
    std::vector<std::pair<std::string, std::string>> scripts;
    framework::App* app { nullptr };

    void wake() override { }
    void register_scheme(std::string const&) override { }
    Result<void> create_window(framework::WindowOptions const&) override { return {}; }
    void show_window(std::string const&) override { }
    void focus_window(std::string const&) override { }
    void unminimize_window(std::string const&) override { }
    void close_window(std::string const&) override { }
    void destroy_window(std::string const& label) override { app->window_destroyed(label); }
    void evaluate_script(std::string const& label, std::string const& script) override { scripts.emplace_back(label, script); }
    void open_external(std::string const&) override { }
    void set_menu(framework::MenuBar const&) override { }
    void update_submenu(framework::Submenu const&) override { }
    void run(std::function<void()> started) override { started(); }
    void quit() override { }
};

struct CallOptions {
    std::string window { "main" };
    framework::Origin origin { framework::Origin::App };
    std::string content_type { "application/json" };
    framework::Headers headers {};
};

class PluginHost {
public:
    // Builds the application with the plugins, the built-in capability and one window "main".
    explicit PluginHost(std::vector<framework::Plugin> plugins, std::string identifier = "com.vellora.app");

    // Sends a call and answers what the page receives: the JSON text, "bytes: …" or "error: …".
    std::string call(std::string const& command, std::string const& body = "{}", CallOptions options = {});
    // Runs what other threads posted to the main thread, and this thread's GLib main context, until `done`
    // holds (with a generous bound).
    bool drain_until(std::function<bool()> const& done);

    framework::App& app() { return *m_app; }
    SilentBackend& backend() { return *m_backend; }
    std::optional<std::string> build_error() const { return m_build_error; }

private:
    SilentBackend* m_backend { nullptr };
    std::unique_ptr<framework::App> m_app;
    std::optional<std::string> m_build_error;
};

}
