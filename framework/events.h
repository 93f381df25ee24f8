#pragma once

#include "framework/ipc.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::framework {

// Event names: letters and digits of any script, and "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// The message that refuses a page's listen or emit of a malformed name.
std::string invalid_event_name_message();

// The script that hands one event to the page's listeners (frontend/framework/event.ts, `deliverEvent`).
std::string event_delivery_script(std::string_view name, Json const& payload);

using NativeListener = std::function<void(Json const& payload)>;

// Who listens to which event: pages by web-view label and listener id, and native listeners. Used on the
// main thread only.
class EventRegistry {
public:
    void listen_page(std::string const& label, std::string const& event, std::int64_t id);
    void unlisten_page(std::string const& label, std::string const& event, std::int64_t id);
    // A new document in the web view (or its window's end) drops every listener of its old page.
    void forget_page(std::string const& label);
    bool page_listens(std::string const& label, std::string const& event) const;

    std::uint64_t listen_native(std::string event, NativeListener listener);
    void unlisten_native(std::uint64_t id);
    // The native listeners of the event, in registration order (copied: a listener may unlisten).
    std::vector<NativeListener> native_listeners(std::string const& event) const;

private:
    std::map<std::string, std::map<std::string, std::set<std::int64_t>>> m_pages;
    struct Native {
        std::string event;
        NativeListener listener;
    };
    std::map<std::uint64_t, Native> m_native;
    std::uint64_t m_next_native { 1 };
};

}
