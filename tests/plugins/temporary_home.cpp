/*
 * Gives each test a private temporary folder and points HOME and the XDG folders into it. SetUp
 * makes the folder, resolves it and routes each variable through set_environment, which records
 * the value it had before the test. TearDown restores those values, unsetting any that were
 * absent, and then deletes the folder. write and read move raw bytes under that folder.
 */
#include "tests/plugins/temporary_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vellora::tests {

void TemporaryHome::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellora-plugins-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Resolving symlinks gives tests the same path form that resolved paths will show.
    m_root = std::filesystem::canonical(pattern);
    std::filesystem::create_directories(m_root / "home");
    std::filesystem::create_directories(m_root / "runtime");
    set_environment("HOME", (m_root / "home").string());
    set_environment("XDG_DATA_HOME", (m_root / "data").string());
    set_environment("XDG_CACHE_HOME", (m_root / "cache").string());
    set_environment("XDG_CONFIG_HOME", (m_root / "config").string());
    set_environment("XDG_RUNTIME_DIR", (m_root / "runtime").string());
}

void TemporaryHome::TearDown() {
    for (auto const& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    // Gives the owner access to the root again, so that remove_all can still enter it.
    std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_root, ignored);
}

void TemporaryHome::set_environment(char const* name, std::optional<std::string> value) {
    // Only the first call saves, so repeated calls still restore the value from before the test.
    if (!m_saved.contains(name)) {
        char const* old = std::getenv(name);
        m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

std::filesystem::path TemporaryHome::write(std::filesystem::path const& relative, std::string const& bytes) const {
    auto const path = m_root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string TemporaryHome::read(std::filesystem::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}
