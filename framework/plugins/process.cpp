/*
 * Restarts the program: the launch kept from start-up is read back, and execv swaps the process
 * image for it.
 */
#include "framework/plugins/process.h"

#include "framework/plugins/support.h"

#include <cerrno>
#include <unistd.h>

namespace vellora::framework::plugins::process {

Result<Launch> current_launch() {
    return launch_at_start();
}

Result<void> replace_process(Launch const& launch) {
    std::vector<char*> arguments;
    for (auto const& argument : launch.argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    // execv reads arguments up to a null pointer and takes char*, which it does not write through.
    arguments.push_back(nullptr);
    ::execv(launch.executable.c_str(), arguments.data());
    return failure("Failed to restart: " + system_message(errno));
}

}
