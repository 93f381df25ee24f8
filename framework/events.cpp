/*
 * Validates event names by decoding UTF-8 and classifying each code point, builds the script that
 * hands an event to the page, and keeps EventRegistry's listener tables. Page listeners are kept
 * as label to event to a set of ids. Native listeners are kept as id to event and callback, with
 * ids from a counter that starts at 1.
 */
#include "framework/events.h"

#include <cwctype>
#include <locale>

namespace vellora::framework {

// Decodes one UTF-8 sequence at `i`; answers 0xFFFFFFFF for a malformed one.
static char32_t next_code_point(std::string_view text, size_t& i) {
    // The lead byte's count of leading ones gives the number of continuation bytes. The mask 0x3F
    // >> length keeps its payload bits: for C3 A9, (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0xE9.
    auto const lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    // A lead of 0x80 to 0xBF is a continuation byte out of place and gets -1.
    int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (length < 0 || lead > 0xF4)
        return 0xFFFFFFFF;
    char32_t point = lead & (0x3F >> length);
    for (int k = 0; k < length; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0xFFFFFFFF;
        point = (point << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return point;
}

static bool is_letter_or_digit(char32_t point) {
    if (point < 0x80)
        return (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z') || (point >= '0' && point <= '9');
    // The C.UTF-8 locale classifies every script; without it only ASCII names pass.
    static std::locale const unicode = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (...) {
            return std::locale::classic();
        }
    }();
    // Classified as a wide character in the chosen locale, so letters and digits of any script
    // pass when C.UTF-8 exists.
    return std::isalnum(static_cast<wchar_t>(point), unicode);
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size();) {
        char32_t const point = next_code_point(name, i);
        if (point == '-' || point == '/' || point == ':' || point == '_')
            continue;
        // Malformed UTF-8 fails the name here: the marker value never matches a separator above.
        if (point == 0xFFFFFFFF || !is_letter_or_digit(point))
            return false;
    }
    return true;
}

std::string invalid_event_name_message() {
    return "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
}

std::string event_delivery_script(std::string_view name, Json const& payload) {
    // The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing.
    // Json(name) makes the name a quoted, escaped string literal.
    auto const dump = [](Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    // The guarded chain does nothing on a page without the framework client, instead of throwing
    // in the page.
    return "window.__VELLORA__&&window.__VELLORA__.deliver&&window.__VELLORA__.deliver(" + dump(Json(name)) + "," + dump(payload) + ")";
}

void EventRegistry::listen_page(std::string const& label, std::string const& event, std::int64_t id) {
    m_pages[label][event].insert(id);
}

void EventRegistry::unlisten_page(std::string const& label, std::string const& event, std::int64_t id) {
    auto const page = m_pages.find(label);
    if (page == m_pages.end())
        return;
    auto const ids = page->second.find(event);
    if (ids == page->second.end())
        return;
    ids->second.erase(id);
    // An event whose last id goes is removed, so page_listens turns false; the label's entry
    // itself stays until forget_page.
    if (ids->second.empty())
        page->second.erase(ids);
}

void EventRegistry::forget_page(std::string const& label) {
    m_pages.erase(label);
}

bool EventRegistry::page_listens(std::string const& label, std::string const& event) const {
    auto const page = m_pages.find(label);
    return page != m_pages.end() && page->second.contains(event);
}

std::uint64_t EventRegistry::listen_native(std::string event, NativeListener listener) {
    // Ids only grow, so the id-ordered map iterates in registration order.
    auto const id = m_next_native++;
    m_native.emplace(id, Native { std::move(event), std::move(listener) });
    return id;
}

void EventRegistry::unlisten_native(std::uint64_t id) {
    m_native.erase(id);
}

std::vector<NativeListener> EventRegistry::native_listeners(std::string const& event) const {
    std::vector<NativeListener> listeners;
    // A linear scan over every native listener, whatever its event.
    for (auto const& [_, native] : m_native)
        if (native.event == event)
            listeners.push_back(native.listener);
    return listeners;
}

}
