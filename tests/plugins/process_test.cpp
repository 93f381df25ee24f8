/*
 * Checks that process::current_launch reports this test binary as an absolute, existing executable
 * whose argv[0] names it. It also checks that replace_process runs a new image in place of the
 * caller, and returns an error when the file is missing.
 */
#include "framework/plugins/process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace process = vellora::framework::plugins::process;

TEST(ProcessRestart, KnowsItsOwnLaunchAndStartsALaunchInItsPlace) {
    auto const launch = process::current_launch();
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_TRUE(launch->executable.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(launch->executable));
    ASSERT_FALSE(launch->argv.empty());
    EXPECT_TRUE(launch->argv[0].ends_with(launch->executable.filename().string())) << launch->argv[0];

    pid_t const child = ::fork();
    if (child == 0) {
        // The script exits with its $0, here "7", so status 7 shows the image ran, while 1 or 2
        // mean replace_process returned.
        auto const failed = process::replace_process({ "/bin/sh", { "sh", "-c", "exit $0", "7" } });
        ::_exit(failed ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the new image ran in the child's place";

    auto const missing = process::replace_process({ "/nonexistent/vellora", { "vellora" } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to restart: No such file or directory");
}
