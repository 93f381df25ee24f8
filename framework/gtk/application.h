#pragma once

// Runs an application on GTK 3 + WebKitGTK: opens the display, builds the application on the GTK backend
// and runs its main loop.

#include "framework/app.h"
#include "framework/gtk/command_channel.h"

typedef struct _WebKitWebView WebKitWebView;

namespace vellora::framework::gtk {

struct RunOptions {
    // Lets WebKitWebDriver drive the web view of window "main" (the end-to-end tests).
    bool automation { false };
    // What the command channel of each web view accepts.
    ChannelLimits channel_limits {};
};

// Answers the process exit code: the application's, or 1 when the display cannot be opened or the
// application cannot be built (the reason goes to standard error).
int run(AppBuilder builder, AppConfig config, RunEventHandler on_run_event = {}, RunOptions options = {});

// The platform web view of a window of an application running on this backend; null without one.
WebKitWebView* web_view(App& app, std::string const& label);

}
