#include "framework/plugins/process.h"

#include "framework/plugins/support.h"

#include <cerrno>
#include <unistd.h>

namespace vellora::framework::plugins::process {

Result<Launch> current_launch() {
    Launch launch;
    std::error_code error;
    launch.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return failure("Failed to find the running program: " + system_message(error.value()));
    auto const command_line = read_all("/proc/self/cmdline");
    if (!command_line)
        return failure("Failed to read the program's arguments: " + command_line.error());
    // NUL-separated, with a NUL after the last argument.
    std::string_view rest = *command_line;
    while (!rest.empty()) {
        auto const end = rest.find('\0');
        launch.argv.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    if (launch.argv.empty())
        launch.argv.push_back(launch.executable.string());
    return launch;
}

Result<void> replace_process(Launch const& launch) {
    std::vector<char*> arguments;
    for (auto const& argument : launch.argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    ::execv(launch.executable.c_str(), arguments.data());
    return failure("Failed to restart: " + system_message(errno));
}

}
