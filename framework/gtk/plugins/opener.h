#pragma once

// Hands addresses and files to the desktop's handlers through GIO: the handler's command line gets the
// address as one argument, never through a shell.

#include "framework/result.h"

#include <string>

namespace vellora::framework::gtk::plugins::opener {

// Opens the address with the desktop's handler of its scheme. Fails with "Failed to open \"<url>\": …".
Result<void> open_url(std::string const& url);

// Opens an existing file with the desktop's handler of its type. Fails with "Failed to open \"<path>\":
// …" (a missing file among the reasons).
Result<void> open_path(std::string const& path);

// The folder to open for a reveal, when the file manager cannot show the item itself: the item's parent
// folder, or the item when it is the root.
std::string folder_to_reveal(std::string const& path);

}
