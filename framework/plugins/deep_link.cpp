/*
 * Checks the deep-link settings and reduces them to a list of lower-case schemes. It then matches
 * a launch's single argument against those schemes by parsing it with GLib's URI parser. DeepLinks
 * keeps the last recognised link under a mutex, so that it can be read from another thread than
 * the one that handled the launch.
 */
#include "framework/plugins/deep_link.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace vellora::framework::plugins::deep_link {

Result<Settings> read_settings(nlohmann::json const& settings) {
    // Every settings failure carries the same prefix, followed by the reason.
    auto const invalid = [](char const* reason) { return failure(std::string("The deep-link settings are invalid: ") + reason); };
    if (!settings.is_object() || !settings.contains("desktop") || !settings["desktop"].is_object())
        return invalid("\"desktop\" must be an object.");
    auto const& desktop = settings["desktop"];
    if (!desktop.contains("schemes") || !desktop["schemes"].is_array())
        return invalid("\"desktop.schemes\" must be a list.");
    Settings result;
    for (auto const& scheme : desktop["schemes"]) {
        if (!scheme.is_string() || scheme.get<std::string>().empty())
            return invalid("every scheme must be a non-empty text.");
        auto text = scheme.get<std::string>();
        // Schemes are lower-cased so that "Vellora" in the settings still matches the scheme as
        // parsing writes it.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
        result.schemes.push_back(std::move(text));
    }
    return result;
}

std::optional<std::string> link_in_arguments(std::vector<std::string> const& argv, Settings const& settings) {
    if (argv.size() != 2)
        return std::nullopt;
    // Parsing fails, and gives null, for text that is not an absolute URL; the unique_ptr releases
    // the GUri on every return.
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(argv[1].c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
    if (!uri)
        return std::nullopt;
    // GUri writes the scheme in lower case, so "VELLORA://open" is taken as well.
    std::string_view const scheme = g_uri_get_scheme(uri.get());
    if (std::find(settings.schemes.begin(), settings.schemes.end(), scheme) == settings.schemes.end())
        return std::nullopt;
    // The string GLib allocates is copied and then freed by g_free.
    std::unique_ptr<char, decltype(&g_free)> text(g_uri_to_string(uri.get()), &g_free);
    return std::string(text.get());
}

std::optional<std::string> DeepLinks::take_arguments(std::vector<std::string> const& argv) {
    auto link = link_in_arguments(argv, m_settings);
    if (link) {
        // Only a recognised link replaces the current one; a launch without one keeps the previous
        // link.
        std::lock_guard lock(m_mutex);
        m_current = link;
    }
    return link;
}

std::optional<std::string> DeepLinks::current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

}
