#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora::framework {

// The application's own pages are served here, from the embedded asset table.
inline constexpr std::string_view app_scheme = "vellora-app";
inline constexpr std::string_view app_origin = "vellora-app://localhost";

// A window with its web view. Sizes are logical pixels of the content area.
struct WindowOptions {
    std::string label {};
    std::string title {};
    // A path inside the embedded assets ("index.html", "src/pdf-export/index.html").
    std::string page { "index.html" };
    int width { 800 };
    int height { 600 };
    std::optional<int> min_width {};
    std::optional<int> min_height {};
    std::optional<int> max_width {};
    std::optional<int> max_height {};
    bool maximized { false };
    bool visible { true };
    bool resizable { true };
    bool decorations { true };
    bool center { false };
    bool focus { true };
    // Files dragged onto the web view are reported to the page as drag-and-drop events.
    bool drag_drop_enabled { true };
    // Shows the application menu (windows that are never shown, such as an export window, need none).
    bool menu { true };
};

// The address a window's page is loaded from.
std::string page_url(WindowOptions const& window);

// Whether a URI is on the application's own origin: "vellora-app://localhost" followed by "/", "?", "#"
// or nothing.
bool is_app_url(std::string_view uri);

// What a web view does with a navigation of its main frame, or with a request to open a new window.
enum class NavigationDecision {
    Allow,
    // Open it with the system's handler (a web, mail or telephone address) and stay on the page.
    OpenExternally,
    Ignore,
};

enum class NavigationKind { MainFrame, NewWindow };

// Every window stays on the application's own pages. A web (http, https), mail or telephone address that
// the user followed (a link click, in the page or into a new window) goes to the system's handler; one
// that a script or a frame asked for is ignored. Navigations to the application's origin are allowed;
// so are about:, blob: and data: documents, which hold no address of their own (frames of the page, such
// as the PDF viewer's object address); everything else, and every other new window, is ignored.
// The platform does not say whether a navigation is the main frame's, so this must hold for frames too.
NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri, bool user_initiated);

// Whether the system's handler may be given this address: mailto:, tel:, http: or https:.
bool is_external_url(std::string_view uri);

}
