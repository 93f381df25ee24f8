/*
 * Tests that launch_at_start names the executable a restart should run, even after the running
 * file has been replaced. The test starts a copy of its own program with an environment variable
 * set. The child replaces its own file and prints the path, and the parent checks that output.
 */
#include "framework/launch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

// A copy of this test program replaces its own file while it runs, as an update does, and then says
// which executable a restart would start.
TEST(Launch, NamesTheExecutableAsStartedAfterItsFileWasReplaced) {
    if (char const* replace = std::getenv("VELLORA_LAUNCH_TEST_REPLACE")) {
        auto const& launch = vellora::framework::launch_at_start();
        ASSERT_TRUE(launch.has_value());
        fs::path const self = launch->executable;
        // The copy is written beside the file and then renamed over it, so the running program's
        // file is replaced in one step.
        fs::copy_file(self, fs::path(replace) / "new", fs::copy_options::overwrite_existing);
        fs::rename(fs::path(replace) / "new", self);
        std::printf("restart: %s\n", vellora::framework::launch_at_start()->executable.c_str());
        return;
    }
    auto const folder = fs::temp_directory_path() / ("vellora-launch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto const copy = folder / "program";
    // /proc/self/exe names this test binary. The child runs from a copy so that replacing its file
    // leaves this binary alone.
    fs::copy_file(fs::read_symlink("/proc/self/exe"), copy, fs::copy_options::overwrite_existing);
    std::string const command = "VELLORA_LAUNCH_TEST_REPLACE='" + folder.string() + "' '" + copy.string()
        + "' --gtest_filter=Launch.NamesTheExecutableAsStartedAfterItsFileWasReplaced";
    std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(output);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, output.get()))
        text += buffer;
    // The folder is removed before the checks, so a failing expectation still leaves nothing
    // behind.
    fs::remove_all(folder);
    EXPECT_NE(text.find("restart: " + copy.string() + "\n"), std::string::npos) << text;
    // On Linux, once a running executable's file is replaced, /proc/self/exe reads with a
    // "(deleted)" suffix. The reported path must not carry it.
    EXPECT_EQ(text.find("(deleted)"), std::string::npos) << text;
}
