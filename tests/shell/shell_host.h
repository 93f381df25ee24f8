#pragma once

// The program's own parts (states, dispatcher, setup step) on an application whose backend shows nothing
// and records what it is asked to do, driven as a page would: through the command channel with the real
// access checks.

#include "framework/app.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vellora::tests {

// A file's whole content; empty when it cannot be read.
std::string read_text(std::filesystem::path const& path);

class RecordingBackend final : public framework::Backend {
public:
    // "unminimize main", "show main", "focus main", "close main", "menu", "submenu on" …
    std::vector<std::string> log;
    framework::App* app { nullptr };

    void wake() override { }
    void register_scheme(std::string const&) override { }
    Result<void> create_window(framework::WindowOptions const&) override { return {}; }
    void show_window(std::string const& label) override { log.push_back("show " + label); }
    void focus_window(std::string const& label) override { log.push_back("focus " + label); }
    void unminimize_window(std::string const& label) override { log.push_back("unminimize " + label); }
    void close_window(std::string const& label) override { log.push_back("close " + label); }
    void destroy_window(std::string const& label) override { app->window_destroyed(label); }
    void evaluate_script(std::string const&, std::string const&) override { }
    void open_external(std::string const&) override { }
    void set_menu(framework::MenuBar const&) override { log.push_back("menu"); }
    void update_submenu(framework::Submenu const& submenu) override { log.push_back(std::string("submenu ") + (submenu.enabled() ? "on" : "off")); }
    void run(std::function<void()> started) override { started(); }
    void quit() override { }
};

class ShellHost {
public:
    // The states, the dispatcher and the access checks as `run` registers them, the deep-link plugin with
    // the built-in settings, one window "main"; then the setup step, as the running program does it.
    ShellHost();

    // Sends a call from a window's page and answers what the page receives: the JSON text or "error: …".
    std::string call(std::string const& command, std::string const& body = "{}", std::string const& window = "main");

    framework::App& app() { return *m_app; }
    RecordingBackend& backend() { return *m_backend; }
    // Every event emitted since the host was made, "name payload", in order.
    std::vector<std::string> const& events() const { return *m_events; }
    void listen_to(std::string const& event);

private:
    RecordingBackend* m_backend { nullptr };
    std::unique_ptr<framework::App> m_app;
    std::shared_ptr<std::vector<std::string>> m_events { std::make_shared<std::vector<std::string>>() };
};

}
