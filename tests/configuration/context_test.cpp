/*
 * Checks the application context built from the embedded assets and default settings against the
 * expected built-in values: the window, product, package, security, build, bundle and plugin
 * settings, and the default window icon. One context is built on first use and shared by the tests
 * through context(). Tests that replace the updater key or endpoint build their own contexts with
 * generate_context and compare them with the shared one. Helpers make padded Base64 text with
 * libsodium, build a public-key file for a fresh key pair, and read files below
 * VELLORA_SOURCE_DIR. The URL, semantic-version and public-key parsers are also tested directly,
 * with inputs they take and inputs they refuse, including the exact error text.
 */
#include "configuration/authority.h"
#include "configuration/built_in.h"
#include "configuration/context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace vellora::configuration;

namespace {

// The context is a function-local static, so it is built once and later calls return the same
// object. The check runs on every call, so each test that reads the context reports a failed build
// with its error.
ApplicationContext const& context() {
    // Default ContextSettings replace nothing, so the built-in updater key and endpoint stay,
    // which the replacement tests compare against.
    static auto const built = generate_context(vellora::framework::embedded_asset_table(), ContextSettings {});
    EXPECT_TRUE(built) << built.error();
    return *built;
}

// Makes padded standard Base64 with libsodium. sodium_base64_encoded_len counts a terminating NUL,
// so the buffer is one byte longer than the text; for example, 3 bytes give a length of 5, which
// is 4 characters plus the NUL that is cut off below.
std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

// The Base64 text of a minisign public-key file for a throwaway key pair, as the updater's setting holds it.
std::string throwaway_pubkey(std::array<unsigned char, 32>& public_key) {
    // Only the public half is used, because nothing is signed here; the secret key is dropped on
    // return.
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key {};
    crypto_sign_keypair(public_key.data(), secret_key.data());
    // The key line is the two bytes "Ed", eight key-id bytes and the 32 key bytes, 42 bytes in
    // all. The refused cases in RefusesPublicKeysThatAreNotMinisignKeys change exactly the length
    // or the prefix.
    std::string key_line = "Ed";
    // These eight bytes are the key id, which the replacement test expects to read back as 1 to 8
    // in this order.
    key_line.append("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    key_line.append(reinterpret_cast<char const*>(public_key.data()), public_key.size());
    // The comment line and the Base64 key line, each ending in a newline, are Base64-encoded again
    // as a whole, because the setting holds the entire file in that form.
    return base64("untrusted comment: minisign public key 0807060504030201\n" + base64(key_line) + "\n");
}

// Reads the file whole and in binary, relative to VELLORA_SOURCE_DIR or to the working directory
// when that is unset. A file that cannot be opened gives an empty string, which the caller's size
// assertion then rejects.
std::string source_file(std::string const& relative) {
    char const* root = std::getenv("VELLORA_SOURCE_DIR");
    std::ifstream file(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

}

TEST(Context, MainWindowFromTheConfiguration) {
    auto const& windows = context().config.app.windows;
    ASSERT_EQ(windows.size(), 1u);
    // window() looks a window up by its label and returns a pointer into config.app.windows, or
    // null when no window has that label.
    auto const* main = context().window("main");
    ASSERT_EQ(main, &windows[0]);
    EXPECT_EQ(context().window("pdf-export"), nullptr);

    EXPECT_EQ(main->label, "main");
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Vellora");
    EXPECT_EQ(main->width, 900);
    EXPECT_EQ(main->height, 600);
    EXPECT_EQ(main->min_width, 860);
    EXPECT_EQ(main->min_height, 520);
    EXPECT_EQ(main->max_width, std::nullopt);
    EXPECT_EQ(main->max_height, std::nullopt);
    EXPECT_EQ(main->x, std::nullopt);
    EXPECT_EQ(main->y, std::nullopt);
    EXPECT_TRUE(main->maximized);
    EXPECT_EQ(main->title_bar_style, TitleBarStyle::Overlay);
    EXPECT_TRUE(main->hidden_title);
    ASSERT_TRUE(main->traffic_light_position);
    EXPECT_EQ(main->traffic_light_position->x, 16);
    EXPECT_EQ(main->traffic_light_position->y, 24);

    struct Flag {
        char const* name;
        bool value;
        bool expected;
    };
    // The flags are paired with their configuration names so that SCOPED_TRACE names the flag that
    // differs when a check fails.
    for (auto const& [name, value, expected] : std::initializer_list<Flag> {
             { "create", main->create, true }, { "dragDropEnabled", main->drag_drop_enabled, true },
             { "resizable", main->resizable, true }, { "maximizable", main->maximizable, true },
             { "minimizable", main->minimizable, true }, { "closable", main->closable, true },
             { "focus", main->focus, true }, { "visible", main->visible, true },
             { "decorations", main->decorations, true }, { "center", main->center, false },
             { "fullscreen", main->fullscreen, false }, { "transparent", main->transparent, false },
             { "alwaysOnTop", main->always_on_top, false }, { "skipTaskbar", main->skip_taskbar, false },
             { "incognito", main->incognito, false }, { "zoomHotkeysEnabled", main->zoom_hotkeys_enabled, false },
             { "useHttpsScheme", main->use_https_scheme, false }, { "javascriptDisabled", main->javascript_disabled, false },
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(main->user_agent, std::nullopt);
    EXPECT_EQ(main->theme, std::nullopt);
    EXPECT_EQ(main->devtools, std::nullopt);
    EXPECT_EQ(main->background_color, std::nullopt);
    EXPECT_EQ(main->data_directory, std::nullopt);

    // The page the window loads is one of the embedded assets, as is the export window's page.
    EXPECT_EQ(context().assets, &vellora::framework::embedded_asset_table());
    // The context holds the very asset table it was built from, compared by address, and the
    // window's url must be a key in that table.
    EXPECT_TRUE(context().assets->find(main->url));
}

TEST(Context, ProductPackageAndBuildSettings) {
    auto const& config = context().config;
    EXPECT_EQ(config.product_name, "Vellora");
    EXPECT_EQ(config.version, "1.0.3");
    EXPECT_EQ(config.version, VELLORA_PROJECT_VERSION);  // the build's own version
    EXPECT_EQ(config.identifier, "com.vellora.app");
    EXPECT_EQ(config.identifier.size(), 15u);

    // The package version is read from config.version, so "1.0.3" becomes major 1, minor 0 and
    // patch 3, with an empty pre-release and build.
    auto const& package = context().package_info;
    EXPECT_EQ(package.name, "Vellora");
    EXPECT_EQ(package.version.major, 1u);
    EXPECT_EQ(package.version.minor, 0u);
    EXPECT_EQ(package.version.patch, 3u);
    EXPECT_EQ(package.version.pre_release, "");
    EXPECT_EQ(package.version.build, "");
    EXPECT_EQ(package.authors, "you");
    EXPECT_EQ(package.description, "Vellora - a native AI editor");
    EXPECT_EQ(package.source_package_name, "vellora");

    auto const& security = config.app.security;
    EXPECT_EQ(security.csp, std::nullopt);
    EXPECT_EQ(security.dev_csp, std::nullopt);
    EXPECT_FALSE(security.freeze_prototype);
    EXPECT_FALSE(security.asset_protocol_enabled);
    EXPECT_TRUE(security.asset_protocol_scope.empty());
    EXPECT_EQ(security.pattern, MessagingPattern::Brownfield);
    EXPECT_FALSE(config.app.global_api);

    EXPECT_EQ(config.build.dev_url.scheme, "http");
    EXPECT_EQ(config.build.dev_url.host, "localhost");
    EXPECT_EQ(config.build.dev_url.port, 1420);
    EXPECT_EQ(config.build.dev_url.path, "/");
    EXPECT_EQ(config.build.frontend_dist, "../dist");

    EXPECT_TRUE(config.bundle.active);
    EXPECT_EQ(config.bundle.icons, (std::vector<std::string> { "icons/32x32.png", "icons/128x128.png",
                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));
    EXPECT_EQ(config.bundle.webview_install.mode, "downloadBootstrapper");
    EXPECT_TRUE(config.bundle.webview_install.silent);

    EXPECT_EQ(context().app_icon, std::nullopt);
    // The capability is the static table itself, compared by address rather than by content.
    EXPECT_EQ(context().capability, &capability_table());
    EXPECT_FALSE(context().capability->application_manifest);
}

TEST(Context, PluginSettings) {
    auto const& plugins = context().config.plugins;
    // The configuration holds exactly two plugin sections, so an added section makes this fail.
    EXPECT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["vellora"]}})"));

    auto const& updater = plugins.at("updater");
    ASSERT_EQ(updater.size(), 2u);
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    // The endpoint goes through the same parse_url that reads the development URL.
    auto const endpoint = parse_url(updater.at("endpoints")[0].get<std::string>());
    ASSERT_TRUE(endpoint) << endpoint.error();
    EXPECT_EQ(endpoint->scheme, "https");
    EXPECT_EQ(endpoint->path, "/desktop-app/production/current/latest.json");
    EXPECT_EQ(endpoint->text.find('{'), std::string::npos);  // no placeholders: one manifest for all

    auto const pubkey = updater.at("pubkey").get<std::string>();
    // 152 Base64 characters encode 113 bytes. A file built as throwaway_pubkey builds it has that
    // size: a 56-byte comment line plus a 57-byte key line, which is 56 Base64 characters for the
    // 42 bytes plus the newline.
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_TRUE(parse_minisign_public_key(pubkey));
}

TEST(Context, TheUpdaterKeyIsASettingThatTestsCanReplace) {
    std::array<unsigned char, 32> public_key {};
    auto const replacement = throwaway_pubkey(public_key);
    // Brace-initialising the settings with one string fills the updater key, as the comparison
    // with the setting below shows.
    auto const replaced = generate_context(vellora::framework::embedded_asset_table(), { replacement });
    ASSERT_TRUE(replaced) << replaced.error();
    auto const pubkey = replaced->config.plugins.at("updater").at("pubkey").get<std::string>();
    EXPECT_EQ(pubkey, replacement);
    auto const key = parse_minisign_public_key(pubkey);
    ASSERT_TRUE(key) << key.error();
    // The parsed key must equal the generated public key byte for byte, which shows that the
    // parser takes the 32 bytes after the key id.
    EXPECT_TRUE(std::equal(key->key.begin(), key->key.end(), public_key.begin()));
    EXPECT_EQ(key->key_id, (std::array<std::uint8_t, 8> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    // The rest of the section stays as built in.
    EXPECT_EQ(replaced->config.plugins.at("updater").at("endpoints"), context().config.plugins.at("updater").at("endpoints"));

    // From the environment, as the program reads it.
    ::setenv("VELLORA_UPDATER_PUBKEY", replacement.c_str(), 1);
    // setenv overwrites any earlier value. An empty value counts as absent, the same as an unset
    // variable.
    EXPECT_EQ(ContextSettings::from_environment().updater_pubkey, replacement);
    ::setenv("VELLORA_UPDATER_PUBKEY", "", 1);
    EXPECT_EQ(ContextSettings::from_environment().updater_pubkey, std::nullopt);
    ::unsetenv("VELLORA_UPDATER_PUBKEY");
    EXPECT_EQ(ContextSettings::from_environment().updater_pubkey, std::nullopt);

    // A replacement that is no key stops the start-up rather than leaving updates unverifiable.
    auto const broken = generate_context(vellora::framework::embedded_asset_table(), { "not a key" });
    // A replacement that fails to parse makes generate_context fail with the parser's message
    // instead of falling back to the built-in key.
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "The updater's public key is not valid: it is not Base64 text.");
}

TEST(Context, TheUpdaterEndpointIsASettingThatTestsCanReplace) {
    ::unsetenv("VELLORA_UPDATER_ENDPOINT");
    EXPECT_EQ(ContextSettings::from_environment().updater_endpoint, std::nullopt);
    ::setenv("VELLORA_UPDATER_ENDPOINT", "", 1);
    EXPECT_EQ(ContextSettings::from_environment().updater_endpoint, std::nullopt);
    ::setenv("VELLORA_UPDATER_ENDPOINT", "http://127.0.0.1:8123/latest.json", 1);
    // The settings are read before the variable is cleared, so the value reaches this test and
    // does not leak into later ones.
    auto const settings = ContextSettings::from_environment();
    ::unsetenv("VELLORA_UPDATER_ENDPOINT");
    EXPECT_EQ(settings.updater_endpoint, "http://127.0.0.1:8123/latest.json");

    auto const replaced = generate_context(vellora::framework::embedded_asset_table(), settings);
    ASSERT_TRUE(replaced) << replaced.error();
    auto const& updater = replaced->config.plugins.at("updater");
    // The replacement endpoint takes the place of the whole endpoints array, which then holds one
    // element.
    EXPECT_EQ(updater.at("endpoints"), nlohmann::json::parse(R"(["http://127.0.0.1:8123/latest.json"])"));
    // The key stays the built-in one.
    EXPECT_EQ(updater.at("pubkey"), context().config.plugins.at("updater").at("pubkey"));
}

TEST(Context, RefusesPublicKeysThatAreNotMinisignKeys) {
    // "Ed" plus 39 bytes is 41 bytes, one short of the 42 a key line needs.
    std::string const key_line_of_41 = base64("Ed" + std::string(39, 'k'));
    // This line has the right length of 42 bytes but not the "Ed" prefix.
    std::string const key_line_not_ed = base64("Xy" + std::string(40, 'k'));
    struct Case {
        std::string text;
        char const* reason;
    };
    // Every case expects the fixed prefix followed by its own reason. Empty text passes the Base64
    // step and fails only at the comment line.
    for (auto const& [text, reason] : std::initializer_list<Case> {
             { "", "it does not begin with an \"untrusted comment:\" line" },
             { "%%%%", "it is not Base64 text" },
             { base64("just one line"), "it does not begin with an \"untrusted comment:\" line" },
             { base64("comment\n" + key_line_of_41), "it does not begin with an \"untrusted comment:\" line" },
             { base64("untrusted comment: x\n" + key_line_of_41 + "\n"), "its key line does not hold an Ed25519 key" },
             { base64("untrusted comment: x\n" + key_line_not_ed + "\n"), "its key line does not hold an Ed25519 key" },
             { base64("untrusted comment: x\nnot base64!\n"), "its key line does not hold an Ed25519 key" },
         }) {
        SCOPED_TRACE(text);
        auto const key = parse_minisign_public_key(text);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), std::string("The updater's public key is not valid: ") + reason + ".");
    }
    std::array<unsigned char, 32> public_key {};
    // CRLF line endings are accepted, and any 42-byte key line that starts with "Ed" parses,
    // whatever its id and key bytes.
    auto const good = base64("untrusted comment: x\r\n" + base64("Ed" + std::string(8, 'i') + std::string(32, 'k')) + "\r\n");
    EXPECT_TRUE(parse_minisign_public_key(good));
    EXPECT_TRUE(parse_minisign_public_key(throwaway_pubkey(public_key)));
}

TEST(Context, DefaultWindowIconIsTheFirstImageOfTheIconFile) {
    auto const icon = context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 4096 bytes is 32 × 32 pixels at 4 bytes each (RGBA).
    ASSERT_EQ(icon.rgba.size(), 4096u);

    // Decoded here with gdk-pixbuf, independently of the build's own decoder.
    auto const file = source_file("configuration/icons/icon.ico");
    // 22 bytes cover the 6-byte icon-file header and the first 16-byte directory entry. Inside
    // that entry, the image's size is at offset 14 and its offset in the file at offset 18.
    ASSERT_GE(file.size(), 22u);
    // Reads a little-endian 32-bit value. Each byte is cast to uint8_t first so that a signed char
    // above 0x7F does not spread sign bits into the higher bytes.
    auto const le32 = [&](size_t at) {
        return std::uint32_t(std::uint8_t(file[at])) | std::uint32_t(std::uint8_t(file[at + 1])) << 8
            | std::uint32_t(std::uint8_t(file[at + 2])) << 16 | std::uint32_t(std::uint8_t(file[at + 3])) << 24;
    };
    auto const first_image = file.substr(le32(18), le32(14));
    // The loader is set for PNG, so this holds only while the first image in the icon file is
    // stored as PNG.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<guchar const*>(first_image.data()), first_image.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    // The rowstride can exceed 128 because of row padding, so the rows are compared one at a time:
    // row y starts at y × 128 in the icon's bytes and at y × stride in the pixbuf.
    auto const stride = gdk_pixbuf_get_rowstride(pixbuf);
    auto const* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < 32; ++y)
        EXPECT_TRUE(std::equal(icon.rgba.begin() + y * 128, icon.rgba.begin() + (y + 1) * 128, pixels + y * stride)) << "row " << y;
    // The pixbuf belongs to the loader, so releasing the loader frees it too.
    g_object_unref(loader);
}

TEST(ParseUrl, TakesTheFormsOfTheConfiguration) {
    // The scheme and host are lower-cased, a missing path becomes "/", and a missing port stays
    // empty, as the second URL shows.
    auto const url = parse_url("HTTP://LocalHost:1420");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->host, "localhost");
    EXPECT_EQ(url->port, 1420);
    EXPECT_EQ(url->path, "/");
    auto const no_port = parse_url("https://updates.example.com/a/b.json");
    ASSERT_TRUE(no_port) << no_port.error();
    EXPECT_EQ(no_port->port, std::nullopt);
    EXPECT_EQ(no_port->path, "/a/b.json");
    // Refused forms: no scheme, a single slash, no host, a port above 65535, an empty port, a port
    // that is not all digits, a space in the host, and a scheme that starts with a digit.
    for (auto const* text : { "", "localhost:1420", "http:/localhost", "http://", "http://:1420/", "http://host:99999/",
             "http://host:/", "http://host:12a/", "http://ho st/", "1http://host/" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_url(text));
    }
}

TEST(ParseSemanticVersion, ReadsCorePreReleaseAndBuild) {
    auto const full = parse_semantic_version("10.20.30-rc.1+build.5");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->major, 10u);
    EXPECT_EQ(full->minor, 20u);
    EXPECT_EQ(full->patch, 30u);
    EXPECT_EQ(full->pre_release, "rc.1");
    EXPECT_EQ(full->build, "build.5");
    EXPECT_TRUE(parse_semantic_version("0.0.0"));
    EXPECT_TRUE(parse_semantic_version("1.0.0+001"));  // leading zeros are fine in build parts
    // Refused forms: fewer or more than three core numbers, leading zeros in the core, a sign, an
    // empty pre-release or build, a numeric pre-release part with a leading zero, an empty
    // dot-separated part, a prefix, trailing space, and a number too large to store. Each error
    // quotes the input.
    for (auto const* text : { "", "1", "1.0", "1.0.3.4", "01.0.3", "1.00.3", "1.0.-3", "1.0.3-", "1.0.3+", "1.0.3-01",
             "1.0.3-a..b", "v1.0.3", "1.0.3 ", "1.0.99999999999999999999" }) {
        SCOPED_TRACE(text);
        auto const version = parse_semantic_version(text);
        ASSERT_FALSE(version);
        EXPECT_EQ(version.error(), "\"" + std::string(text) + "\" is not a semantic version.");
    }
}
