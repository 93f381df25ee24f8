#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace vellora::tests {

// A fresh temporary folder that stands in for the user's home: HOME and the XDG folders point into it
// for the test's length, and the environment is restored afterwards.
class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path const& root() const { return m_root; }
    // Writes a file (and its missing folders) below the root; answers its path.
    std::filesystem::path write(std::filesystem::path const& relative, std::string const& bytes) const;
    static std::string read(std::filesystem::path const& path);
    void set_environment(char const* name, std::optional<std::string> value);

private:
    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved;
};

}
