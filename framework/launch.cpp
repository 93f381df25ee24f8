/*
 * Reads the running executable's path and its argument list from /proc once, caches the result,
 * and forces that read during static initialisation. A failure is cached and returned to every
 * later caller.
 */
#include "framework/launch.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace vellora::framework {

static Result<Launch> read_launch() {
    Launch launch;
    std::error_code error;
    launch.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return failure("Failed to find the running program: " + error.message());
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file)
        return failure("Failed to read the program's arguments: " + std::generic_category().message(errno));
    std::string const command_line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // NUL-separated, with a NUL after the last argument.
    std::string_view rest = command_line;
    // This handles both a trailing NUL and a missing one. For "a\0b\0" the loop yields "a" and "b"
    // and then stops on empty. For "a\0b", find gives npos, substr keeps "b", and the loop breaks.
    while (!rest.empty()) {
        auto const end = rest.find('\0');
        launch.argv.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    // An empty cmdline still leaves argv with one element, the executable's path.
    if (launch.argv.empty())
        launch.argv.push_back(launch.executable.string());
    return launch;
}

Result<Launch> const& launch_at_start() {
    static Result<Launch> const launch = read_launch();
    return launch;
}

// Read while the program starts, before anything can replace the executable.
[[maybe_unused]] static auto const& read_at_start = launch_at_start();

}
