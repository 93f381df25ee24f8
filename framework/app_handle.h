#pragma once

#include "framework/result.h"

#include <filesystem>
#include <string>

namespace vellora::framework {

// What the framework hands to commands, URI schemes and housekeeping calls about the running
// application: where its per-user folders are and which version it is. The folders are resolved anew
// on every call, never cached, so a changed environment is seen at once.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The per-user data folder, joined with the bundle identifier. The message is the framework's own.
    virtual Result<std::filesystem::path> app_data_dir() const = 0;
    // The per-user cache folder, joined with the bundle identifier.
    virtual Result<std::filesystem::path> app_cache_dir() const = 0;
    virtual std::string package_version() const = 0;
};

// Resolves the folders by the XDG base directory rules: $XDG_DATA_HOME (else ~/.local/share) and
// $XDG_CACHE_HOME (else ~/.cache), each joined with the identifier. A relative XDG value is ignored, as
// the rules require.
class XdgAppHandle : public AppHandle {
public:
    XdgAppHandle(std::string identifier, std::string version)
        : m_identifier(std::move(identifier))
        , m_version(std::move(version)) { }

    Result<std::filesystem::path> app_data_dir() const override;
    Result<std::filesystem::path> app_cache_dir() const override;
    std::string package_version() const override { return m_version; }
    std::string const& identifier() const { return m_identifier; }

private:
    std::string m_identifier;
    std::string m_version;
};

}
