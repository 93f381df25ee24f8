#pragma once

// The home every trash test works in. GLib reads HOME and XDG_DATA_HOME once, at its first use, so the
// test program sets both before any test runs (its own `main`), to folders in the build tree; each test
// keeps its files in a folder of its own below that home.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellora::tests {

// The temporary root holding home/ and data/.
std::filesystem::path const& trash_test_root();
std::filesystem::path home_folder();
std::filesystem::path home_trash();

// A fresh folder below the home for the running test, named after it.
std::filesystem::path test_folder();

void write_text(std::filesystem::path const& path, std::string const& text);
// The file's text; none when it cannot be read.
std::optional<std::string> read_text(std::filesystem::path const& path);

struct Ran {
    int status { -1 };
    std::string output;
};
// Runs a program (looked up on PATH) with its standard input given and its output and errors merged,
// in `folder` when one is given, with the test's home.
Ran run_program(std::vector<std::string> const& argv, std::string const& input = "", std::optional<std::filesystem::path> folder = std::nullopt);

}
