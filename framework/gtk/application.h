#pragma once

#include "framework/assets.h"

#include <string>

namespace vellora::framework::gtk {

// The address at which the application's own pages are served from the embedded asset table.
inline constexpr char const* app_scheme = "vellora-app";
inline constexpr char const* app_origin = "vellora-app://localhost";

struct WindowOptions {
    std::string label;
    std::string title;
    std::string page;  // a path in the asset table
    int width { 900 };
    int height { 600 };
    bool maximized { false };
};

struct ApplicationOptions {
    AssetTable const* assets { nullptr };
    WindowOptions main_window;
    // Lets WebKitWebDriver drive the main web view (used by the end-to-end tests).
    bool automation { false };
};

// Opens the main window on the embedded page and runs the GTK main loop until the window closes.
// Answers the process exit code.
int run_application(ApplicationOptions const& options);

}
