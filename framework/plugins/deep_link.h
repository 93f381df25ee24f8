#pragma once

// The deep-link plugin: recognises a link of the configured URL schemes in a launch's arguments. The
// program does not register the schemes with the system; a link reaches it as the command line of a
// launch (the first one's own, or a later one's handed over by the single-instance plugin).

#include "framework/result.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework::plugins::deep_link {

// The event a recognised link is announced with; its payload is a JSON array of the link texts.
inline constexpr char const* new_url_event = "deep-link://new-url";

struct Settings {
    std::vector<std::string> schemes;
};

// Reads the plugin's settings, {"desktop": {"schemes": ["vellora"]}}. Fails with "The deep-link
// settings are invalid: …" when they do not fit, which stops the plugin's registration.
Result<Settings> read_settings(nlohmann::json const& settings);

// The link among a launch's arguments (program path first): only when there is exactly one argument
// besides the program, it parses as an absolute URL, and its scheme (which parsing writes in lower
// case) is one of the configured ones. Answers the URL as parsing writes it.
std::optional<std::string> link_in_arguments(std::vector<std::string> const& argv, Settings const& settings);

// The plugin's state: its settings and the last link it recognised.
class DeepLinks {
public:
    explicit DeepLinks(Settings settings)
        : m_settings(std::move(settings)) { }

    // Recognises a link in the arguments and keeps it as the current link; answers it, or none.
    std::optional<std::string> take_arguments(std::vector<std::string> const& argv);
    std::optional<std::string> current() const;

private:
    Settings m_settings;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_current;
};

}
