#pragma once

// The process plugin's restart: the program starts itself again with the arguments it was started with.

#include "framework/launch.h"
#include "framework/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vellora::framework::plugins::process {

using Launch = framework::Launch;

// The running program's executable and arguments. Read at start-up: once an update has replaced the
// executable's file, the kernel names the running image "… (deleted)", and the new file is the one to
// start.
Result<Launch> current_launch();

// Replaces this process's image with `launch` (execv: same process id, and every descriptor opened
// close-on-exec, the single-instance socket among them, is closed, so the new image can claim the name).
// Answers only on failure: "Failed to restart: …".
Result<void> replace_process(Launch const& launch);

}
