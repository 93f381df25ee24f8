/*
 * Sets up one temporary home that every trash test shares, and gives the tests small file and
 * process helpers. make_root creates a unique folder once, under the build tree when
 * VELLORA_BINARY_DIR is set and under the system temp folder otherwise, and trash_test_root caches
 * it so every call returns the same path. main points HOME and XDG_DATA_HOME into that root before
 * Google Test starts, then deletes the whole root after the tests finish. run_program starts a
 * child through GLib's GSubprocess, which inherits that environment, feeds it input and collects
 * its merged output.
 */
#include "tests/trash/trash_home.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vellora::tests {

namespace fs = std::filesystem;

static fs::path make_root() {
    // Inside the build tree when ctest runs us: a real disk, where GLib keeps a home trash.
    char const* build = std::getenv("VELLORA_BINARY_DIR");
    fs::path const base = build ? fs::path(build) / "tests" / "trash" : fs::temp_directory_path();
    fs::create_directories(base);
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable string;
    // without a root no test can run, hence the abort.
    std::string pattern = (base / "home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    // The root is made absolute and free of symlinks, because tests compare paths built from it
    // with paths recorded in info files.
    return fs::canonical(pattern);
}

fs::path const& trash_test_root() {
    // Initialised once, on first call, even when called from several threads.
    static fs::path const root = make_root();
    return root;
}

fs::path home_folder() { return trash_test_root() / "home"; }
fs::path home_trash() { return trash_test_root() / "data" / "Trash"; }

fs::path test_folder() {
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // For example, TrashCli.WeRestoreWhatItTrashed below home; the root is new each run, so so is
    // this folder.
    auto const folder = home_folder() / (std::string(test->test_suite_name()) + "." + test->name());
    fs::create_directories(folder);
    return folder;
}

void write_text(fs::path const& path, std::string const& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the text byte for byte; the temporary stream flushes and closes at the end
    // of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

std::optional<std::string> read_text(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

Ran run_program(std::vector<std::string> const& argv, std::string const& input, std::optional<fs::path> folder) {
    std::vector<char const*> arguments;
    for (auto const& argument : argv)
        arguments.push_back(argument.c_str());
    // spawnv needs a null-terminated argument array.
    arguments.push_back(nullptr);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
    if (folder)
        g_subprocess_launcher_set_cwd(launcher, folder->c_str());
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, arguments.data(), &error);
    g_object_unref(launcher);
    Ran ran;
    // A program that cannot be started, such as one not on PATH, keeps status -1 with GLib's
    // message as output; TrashCli skips on that.
    if (!process) {
        ran.output = error->message;
        g_clear_error(&error);
        return ran;
    }
    char* output = nullptr;
    if (g_subprocess_communicate_utf8(process, input.c_str(), nullptr, &output, nullptr, &error)) {
        // A child killed by a signal reports -1.
        ran.status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
        ran.output = output ? output : "";
    } else {
        ran.output = error->message;
        g_clear_error(&error);
    }
    g_free(output);
    g_object_unref(process);
    return ran;
}

}

int main(int argc, char** argv) {
    auto const& root = vellora::tests::trash_test_root();
    std::filesystem::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int const status = RUN_ALL_TESTS();
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing and changing the tests' exit
    // status.
    std::filesystem::remove_all(root, ignored);
    return status;
}
