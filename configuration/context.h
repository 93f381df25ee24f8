#pragma once

#include "configuration/capability.h"
#include "framework/assets.h"
#include "framework/result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellora::configuration {

struct LogicalPosition {
    double x;
    double y;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default };
enum class Theme { Light, Dark };

// One window of the configuration. The member initialisers are the framework's defaults; the data file
// sets what differs. Sizes are logical pixels of the content area.
struct WindowConfig {
    std::string label { "main" };
    std::string url { "index.html" };  // a path inside the embedded front-end assets
    std::string title;
    double width { 800 };
    double height { 600 };
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool maximized { false };
    // The next three are for systems that draw the title bar over the page; this one keeps the system's
    // frame and title bar (`decorations`).
    TitleBarStyle title_bar_style { TitleBarStyle::Visible };
    bool hidden_title { false };
    std::optional<LogicalPosition> traffic_light_position;
    bool create { true };
    bool drag_drop_enabled { true };  // files dropped on the window reach the page as drag-and-drop events
    bool resizable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
    bool focus { true };
    bool focusable { true };
    bool visible { true };
    bool decorations { true };
    bool shadow { true };
    bool allow_link_preview { true };
    bool general_autofill_enabled { true };
    bool center { false };
    bool fullscreen { false };
    bool transparent { false };
    bool always_on_bottom { false };
    bool always_on_top { false };
    bool visible_on_all_workspaces { false };
    bool content_protected { false };
    bool skip_taskbar { false };
    bool accept_first_mouse { false };
    bool incognito { false };  // false: the page's storage persists between runs
    bool zoom_hotkeys_enabled { false };
    bool browser_extensions_enabled { false };
    bool use_https_scheme { false };
    bool javascript_disabled { false };
    bool disable_input_accessory_view { false };
    ScrollBarStyle scroll_bar_style { ScrollBarStyle::Default };
    std::optional<bool> prevent_overflow;
    std::optional<std::string> user_agent;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;  // none: follow the system
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> window_effects;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    std::optional<bool> devtools;  // none: on in debug builds only
    std::optional<std::string> background_color;
    std::optional<std::string> background_throttling;
    std::optional<std::string> data_directory;
    std::optional<std::string> data_store_identifier;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
};

// How the page talks to the native side: directly, with no isolation page in between.
enum class MessagingPattern { Brownfield };

struct SecurityConfig {
    std::optional<std::string> csp;      // none: the pages are served without a content security policy
    std::optional<std::string> dev_csp;
    bool freeze_prototype { false };
    bool disable_csp_modification { false };
    bool asset_protocol_enabled { false };  // document images come through `vellora-asset` instead
    std::vector<std::string> asset_protocol_scope;
    MessagingPattern pattern { MessagingPattern::Brownfield };
};

struct AppConfig {
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool macos_private_api { false };
    bool global_api { false };  // the framework's script interface as a global object of the page
    bool gtk_application_id { false };
};

// An absolute URL split into its parts ("http://localhost:1420/": http, localhost, 1420, "/").
struct Url {
    std::string text;
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
};

// Parses "scheme://host[:port][/path]", the only form the configuration holds.
Result<Url> parse_url(std::string_view text);

struct BuildConfig {
    Url dev_url;                          // where a development build loads the front-end from
    std::filesystem::path frontend_dist;  // relative to the configuration's folder
};

struct WebviewInstall {
    std::string mode;  // "downloadBootstrapper"
    bool silent;
};

// How an installer would be made; carried as data, since this system has no installer.
struct BundleConfig {
    bool active { false };
    std::vector<std::string> icons;  // relative to the configuration's folder
    WebviewInstall webview_install;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;  // reverse-domain, also names the per-user folders and the single-instance socket
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    // Each plugin's own section, read when the plugin is registered: "deep-link" {"desktop": {"schemes":
    // ["vellora"]}} and "updater" {"endpoints": [...], "pubkey": "..."}.
    std::unordered_map<std::string, nlohmann::json> plugins;
};

struct SemanticVersion {
    std::uint64_t major;
    std::uint64_t minor;
    std::uint64_t patch;
    std::string pre_release;
    std::string build;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers written without leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view source_package_name;
};

// An image as 8-bit RGBA rows, top to bottom.
struct Icon {
    std::span<std::uint8_t const> rgba;
    std::uint32_t width;
    std::uint32_t height;
};

// The public key of minisign update signatures, read from the Base64 text of a public-key file (an
// "untrusted comment:" line, then a line with the Base64 of "Ed", the 8-byte key id and the 32-byte
// Ed25519 key).
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id;
    std::array<std::uint8_t, 32> key;
};

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text);

// Settings that replace built-in values of the configuration for one run.
struct ContextSettings {
    // Replaces the updater's built-in public key (the tests sign with a throwaway key pair).
    std::optional<std::string> updater_pubkey;
    // Replaces the updater's endpoints with this one address (the tests serve updates on the loopback
    // address). The updater still accepts HTTPS addresses and plain HTTP to the loopback address only.
    std::optional<std::string> updater_endpoint;

    // From the environment: VELLORA_UPDATER_PUBKEY and VELLORA_UPDATER_ENDPOINT, each when set and not empty.
    static ContextSettings from_environment();
};

// What the framework builds the application from. Built once per process on the start-up thread and
// read only afterwards.
struct ApplicationContext {
    Config config;
    PackageInfo package_info;
    framework::AssetTable const* assets;
    Icon default_window_icon;            // the first image of icons/icon.ico
    std::optional<Icon> app_icon;        // none
    CapabilityTable const* capability;   // compiled and checked by `authorize`
    MessagingPattern pattern { MessagingPattern::Brownfield };

    // The window of that label, if the configuration has one.
    WindowConfig const* window(std::string_view label) const;
};

// Builds the context from the built-in configuration and the embedded asset set. Fails only when a built-in
// value does not parse (the development address, the version, a capability pattern) or when a setting's
// replacement is invalid; the shell then ends the process with exit code 101.
Result<ApplicationContext> generate_context(framework::AssetTable const& assets,
    ContextSettings const& settings = ContextSettings::from_environment());

}
