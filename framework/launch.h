#pragma once

#include "framework/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vellora::framework {

// How the running program was started: its executable and its arguments.
struct Launch {
    std::filesystem::path executable;
    std::vector<std::string> argv;
};

// The launch as read when the program started. It must not be read later: once an update has replaced
// the executable's file, the kernel names the running image "… (deleted)", and a restart must start the
// new file under its own name.
Result<Launch> const& launch_at_start();

}
