/*
 * Resolves the per-user data and cache folders from the XDG variables, falling back below $HOME,
 * and joins each with the identifier.
 */
#include "framework/app_handle.h"

#include <cstdlib>

namespace vellora::framework {

static Result<std::filesystem::path> xdg_dir(char const* variable, char const* fallback_below_home, std::string const& identifier) {
    // An unset, empty or relative value falls through, so XDG_DATA_HOME="data" with HOME=/home/u
    // gives /home/u/.local/share/<identifier>.
    if (char const* value = std::getenv(variable); value && *value && std::filesystem::path(value).is_absolute())
        return std::filesystem::path(value) / identifier;
    char const* home = std::getenv("HOME");
    // Without HOME the call fails rather than returning a relative path.
    if (!home || !*home)
        return failure("unknown path");
    return std::filesystem::path(home) / fallback_below_home / identifier;
}

Result<std::filesystem::path> XdgAppHandle::app_data_dir() const {
    return xdg_dir("XDG_DATA_HOME", ".local/share", m_identifier);
}

Result<std::filesystem::path> XdgAppHandle::app_cache_dir() const {
    return xdg_dir("XDG_CACHE_HOME", ".cache", m_identifier);
}

}
