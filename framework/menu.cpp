/*
 * Turns the accelerator syntax into Accelerator values, supplies what each predefined item shows,
 * builds menu items whose accelerator text is checked on creation, and gives each Submenu a
 * process-wide id. Accelerator parsing goes text, then parts, then modifier flags, then a keysym
 * name through named_key. Submenu reports only real changes of its enabled flag to whatever
 * observer is set.
 */
#include "framework/menu.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

namespace vellora::framework {

// Lower-cases byte by byte; the unsigned char parameter keeps bytes above 127 from reaching
// tolower as negative values.
static std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Key names of the accelerator syntax that are not a single letter or digit, with their keysym names.
static std::optional<std::string> named_key(std::string const& name) {
    // Names arrive already lower-cased, and several spellings share one keysym, e.g. "del" and
    // "delete" both give "Delete".
    static std::pair<std::string_view, std::string_view> const names[] = {
        { "backspace", "BackSpace" }, { "delete", "Delete" }, { "del", "Delete" }, { "insert", "Insert" },
        { "enter", "Return" }, { "return", "Return" }, { "tab", "Tab" }, { "space", "space" },
        { "esc", "Escape" }, { "escape", "Escape" }, { "home", "Home" }, { "end", "End" },
        { "pageup", "Page_Up" }, { "pagedown", "Page_Down" }, { "up", "Up" }, { "down", "Down" },
        { "left", "Left" }, { "right", "Right" }, { "arrowup", "Up" }, { "arrowdown", "Down" },
        { "arrowleft", "Left" }, { "arrowright", "Right" }, { "plus", "plus" }, { "minus", "minus" },
        { "[", "bracketleft" }, { "]", "bracketright" }, { "{", "braceleft" }, { "}", "braceright" },
        { "-", "minus" }, { "=", "equal" }, { ",", "comma" }, { ".", "period" }, { "/", "slash" },
        { "\\", "backslash" }, { ";", "semicolon" }, { "'", "apostrophe" }, { "`", "grave" },
    };
    for (auto const& [from, to] : names)
        if (name == from)
            return std::string(to);
    // Function keys are "f" plus one or two digits in 1..24: "f5" gives number 5 and "F5"; "f25"
    // and "f0" fall out of range, and "fx" stops at the non-digit.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24)
            return "F" + std::to_string(number);
    }
    return std::nullopt;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    auto const malformed = [&](std::string_view why) { return failure("Invalid accelerator \"" + std::string(text) + "\": " + std::string(why)); };
    Accelerator accelerator;
    // parts starts with one empty text, and each '+' opens a new one: "Ctrl+Shift+N" gives
    // {"Ctrl", "Shift", "N"}.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '+')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    // "CmdOrCtrl++": the key itself is "+".
    if (parts.size() >= 3 && parts.back().empty() && parts[parts.size() - 2].empty()) {
        // {"CmdOrCtrl", "", ""} loses its trailing empty part, and the empty part left at the end
        // becomes "plus", giving {"CmdOrCtrl", "plus"}.
        parts.pop_back();
        parts.back() = "plus";
    }
    // Empty text (parts {""}) or a trailing '+' such as "Ctrl+" leaves the key part empty.
    if (parts.back().empty())
        return malformed("it names no key");
    // Every part but the last is a modifier; a repeated modifier only sets its flag again, and an
    // empty one, as in "Ctrl++N", is reported as unknown.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto const modifier = lower(parts[i]);
        if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" || modifier == "control" || modifier == "cmd" || modifier == "command")
            accelerator.primary = true;
        else if (modifier == "shift")
            accelerator.shift = true;
        else if (modifier == "alt" || modifier == "option")
            accelerator.alt = true;
        else if (modifier == "super" || modifier == "meta")
            accelerator.super = true;
        else
            return malformed("unknown modifier \"" + parts[i] + "\"");
    }
    auto const key = lower(parts.back());
    // A single letter or digit is its own keysym in lower case, so "N" gives key "n"; anything
    // longer goes through the name table.
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
        accelerator.key = key;
    else if (auto named = named_key(key))
        accelerator.key = *named;
    else
        return malformed("unknown key \"" + parts.back() + "\"");
    return accelerator;
}

PredefinedAppearance predefined_appearance(PredefinedKind kind) {
    // Builds an accelerator on the primary modifier, with Shift when asked, e.g. Redo's
    // Ctrl+Shift+z.
    auto const primary = [](std::string key, bool shift = false) { return Accelerator { .primary = true, .shift = shift, .key = std::move(key) }; };
    switch (kind) {
    case PredefinedKind::Services:
        return { .text = "Services", .visible = false };
    case PredefinedKind::Hide:
        return { .text = "Hide", .visible = false };
    case PredefinedKind::HideOthers:
        return { .text = "Hide Others", .visible = false };
    case PredefinedKind::ShowAll:
        return { .text = "Show All", .visible = false };
    case PredefinedKind::Quit:
        return { .text = "Quit", .accelerator = primary("q") };
    case PredefinedKind::Undo:
        return { .text = "Undo", .accelerator = primary("z"), .accelerator_bound = false };
    case PredefinedKind::Redo:
        return { .text = "Redo", .accelerator = primary("z", true), .accelerator_bound = false };
    case PredefinedKind::Cut:
        return { .text = "Cut", .accelerator = primary("x"), .accelerator_bound = false };
    case PredefinedKind::Copy:
        return { .text = "Copy", .accelerator = primary("c"), .accelerator_bound = false };
    case PredefinedKind::Paste:
        return { .text = "Paste", .accelerator = primary("v"), .accelerator_bound = false };
    case PredefinedKind::SelectAll:
        return { .text = "Select All", .accelerator = primary("a"), .accelerator_bound = false };
    case PredefinedKind::Minimize:
        return { .text = "Minimize", .accelerator = primary("m") };
    case PredefinedKind::Maximize:
        return { .text = "Maximize" };
    }
    // Reached only for a value outside the enum's named members; it gives empty text.
    return { .text = "" };
}

Result<MenuItem> MenuItem::create(std::string id, std::string text, std::string_view accelerator) {
    MenuItem item { .id = std::move(id), .text = std::move(text) };
    if (!accelerator.empty())
        item.accelerator = VELLORA_TRY(parse_accelerator(accelerator));
    return item;
}

// Shared by every Submenu and atomic, so submenus created on different threads still get distinct
// ids; the first id is 1.
static std::atomic<std::uint64_t> next_submenu_id { 1 };

Submenu::Submenu(std::string title, bool enabled)
    : m_id(next_submenu_id++)
    , m_title(std::move(title))
    , m_enabled(enabled) { }

std::shared_ptr<Submenu> Submenu::create(std::string title, bool enabled) {
    // Built with new because the constructor is private, which make_shared could not reach.
    return std::shared_ptr<Submenu>(new Submenu(std::move(title), enabled));
}

void Submenu::set_enabled(bool enabled) {
    // exchange answers the old flag, so the observer hears only of a real change, and only when
    // one is set.
    if (std::exchange(m_enabled, enabled) != enabled && m_observer)
        m_observer(*this);
}

}
