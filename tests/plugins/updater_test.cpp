#include "framework/plugins/minisign.h"
#include "framework/plugins/updater.h"
#include "tests/plugins/loopback_server.h"
#include "tests/plugins/temporary_home.h"

#include <sodium.h>
#include <sys/stat.h>

namespace updater = vellora::framework::plugins::updater;
using nlohmann::json;
using vellora::tests::LoopbackServer;
using vellora::tests::TemporaryHome;

namespace {

std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::string bytes_of(unsigned char const* data, size_t size) {
    return std::string(reinterpret_cast<char const*>(data), size);
}

// A throwaway minisign key pair, made for one test, that writes key and signature files as minisign does.
class TestKey {
public:
    TestKey() {
        if (sodium_init() < 0)
            ADD_FAILURE() << "libsodium cannot start";
        crypto_sign_keypair(m_public, m_secret);
        randombytes_buf(m_id, sizeof m_id);
    }

    // The updater's "pubkey" setting: the Base64 text of the public-key file.
    std::string setting() const {
        return base64("untrusted comment: minisign public key\n" + base64("Ed" + bytes_of(m_id, 8) + bytes_of(m_public, 32)) + "\n");
    }

    enum class Form { Plain, Prehashed };

    // The manifest's "signature": the Base64 text of the signature file over `package`.
    std::string sign(std::string_view package, Form form = Form::Prehashed, std::string const& trusted = "timestamp:1\tfile:vellora\tversion:1.0.4") const {
        std::string message(package);
        if (form == Form::Prehashed) {
            unsigned char hash[crypto_generichash_BYTES_MAX];
            crypto_generichash(hash, sizeof hash, reinterpret_cast<unsigned char const*>(package.data()), package.size(), nullptr, 0);
            message = bytes_of(hash, sizeof hash);
        }
        auto const signature = detached(message);
        auto const global = detached(signature + trusted);
        auto const algorithm = form == Form::Prehashed ? "ED" : "Ed";
        return base64("untrusted comment: signature from minisign secret key\n" + base64(algorithm + bytes_of(m_id, 8) + signature)
            + "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n");
    }

private:
    std::string detached(std::string const& message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(), m_secret);
        return bytes_of(signature, sizeof signature);
    }

    unsigned char m_public[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secret[crypto_sign_SECRETKEYBYTES];
    unsigned char m_id[8];
};

std::string manifest(std::string const& version, std::string const& url, std::optional<std::string> const& signature) {
    json platform = { { "url", url } };
    if (signature)
        platform["signature"] = *signature;
    return json { { "version", version }, { "notes", "Faster saving." }, { "pub_date", "2026-05-01T10:00:00Z" },
        { "platforms", { { updater::platform_key(), platform } } } }
        .dump();
}

class Updating : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        executable = write("app/vellora", old_program);
        ::chmod(executable.c_str(), 0750);
        settings = *updater::read_settings({ { "endpoints", { server.address("/desktop-app/production/current/latest.json") } }, { "pubkey", key.setting() } });
        server.serve("/packages/vellora", { 200, new_program, {} });
    }

    // Checks the loopback server's manifest and, when it offers an update, installs it.
    vellora::Result<void> check_and_install(std::optional<std::string> signature) {
        server.serve("/desktop-app/production/current/latest.json", { 200, manifest("1.0.4", server.address("/packages/vellora"), signature), {} });
        auto update = updater::check(settings, "1.0.3");
        if (!update)
            return vellora::failure(update.error());
        if (!*update)
            return vellora::failure("no update");
        return updater::download_and_install(**update, settings, executable);
    }

    std::string const old_program = std::string("\x7f" "ELF old program", 16);
    std::string const new_program = std::string("\x7f" "ELF new program, version 1.0.4", 31);
    TestKey key;
    LoopbackServer server;
    updater::Settings settings;
    std::filesystem::path executable;
};

}

TEST(UpdateManifest, OffersOnlyANewerVersion) {
    struct Case {
        std::string current, offered;
        bool newer;
    };
    for (auto const& c : std::vector<Case> {
             { "1.0.3", "1.0.4", true }, { "1.0.3", "v1.1.0", true }, { "1.0.3", "2.0.0", true }, { "1.0.3", "1.0.10", true },
             { "1.0.3", "1.0.3", false }, { "1.0.3", "1.0.2", false }, { "1.0.3", "0.9.9", false },
             { "1.0.3", "1.0.4-beta.1", true }, { "1.0.3", "1.0.3-rc.1", false }, { "1.0.3", "1.0.3+build.7", false },
             { "2.0.0-beta.2", "2.0.0-beta.11", true }, { "2.0.0-beta", "2.0.0-beta.1", true }, { "2.0.0-beta.1", "2.0.0-alpha.9", false },
             { "2.0.0-rc.1", "2.0.0", true } }) {
        SCOPED_TRACE(c.current + " -> " + c.offered);
        auto const update = updater::read_manifest(manifest(c.offered, "https://example.com/p", "sig"), c.current);
        ASSERT_TRUE(update) << update.error();
        EXPECT_EQ(update->has_value(), c.newer);
    }
    auto const update = **updater::read_manifest(manifest("v1.1.0", "https://example.com/p", std::nullopt), "1.0.3");
    EXPECT_EQ(update.version, "1.1.0");
    EXPECT_EQ(update.current_version, "1.0.3");
    EXPECT_EQ(update.notes, "Faster saving.");
    EXPECT_EQ(update.date, "2026-05-01T10:00:00Z");
    EXPECT_EQ(update.url, "https://example.com/p");
    EXPECT_FALSE(update.signature);
}

TEST(UpdateManifest, RefusesWhatIsNotAManifestForThisPlatform) {
    auto const other_platform = json { { "version", "1.0.4" }, { "platforms", { { "windows-x86_64", { { "url", "https://x/p" } } } } } }.dump();
    for (auto const& [text, message] : std::vector<std::pair<std::string, std::string>> {
             { "<html>", "it is not a JSON object." },
             { R"({"notes": "x"})", "it has no version." },
             { R"({"version": "1.0"})", "\"1.0\" is not a version number." },
             { R"({"version": "01.0.4"})", "\"01.0.4\" is not a version number." },
             { other_platform, "it offers no package for " + updater::platform_key() + "." } }) {
        SCOPED_TRACE(text);
        auto const update = updater::read_manifest(text, "1.0.3");
        ASSERT_FALSE(update);
        EXPECT_EQ(update.error(), "The update manifest is invalid: " + message);
    }
}

TEST(UpdateAddresses, AreHttpsOrThisMachinesLoopback) {
    for (auto const& [url, allowed] : std::vector<std::pair<std::string, bool>> {
             { "https://updates.example.com/desktop-app/production/current/latest.json", true },
             { "http://127.0.0.1:8080/latest.json", true }, { "http://localhost/latest.json", true }, { "http://[::1]:80/x", true },
             { "http://updates.example.com/latest.json", false }, { "http://127.0.0.1.example.com/x", false },
             { "file:///tmp/latest.json", false }, { "ftp://example.com/x", false }, { "latest.json", false } }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(updater::is_allowed_address(url), allowed);
    }
}

TEST(UpdaterSettings, NeedAnHttpsEndpointAndAMinisignKey) {
    TestKey const key;
    EXPECT_TRUE(updater::read_settings({ { "endpoints", { "https://u.example.com/latest.json" } }, { "pubkey", key.setting() } }));
    for (auto const& [settings, message] : std::vector<std::pair<json, std::string>> {
             { json::object(), "\"endpoints\" must be a list of addresses." },
             { { { "endpoints", json::array() }, { "pubkey", key.setting() } }, "\"endpoints\" must be a list of addresses." },
             { { { "endpoints", { "http://u.example.com/latest.json" } }, { "pubkey", key.setting() } }, "every endpoint must be an HTTPS address." },
             { { { "endpoints", { "https://u.example.com/latest.json" } } }, "\"pubkey\" must be the text of a public key." },
             { { { "endpoints", { "https://u.example.com/latest.json" } }, { "pubkey", "bm90IGEga2V5" } }, "the key is not a minisign public key." } }) {
        SCOPED_TRACE(settings.dump());
        auto const read = updater::read_settings(settings);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "The updater settings are invalid: " + message);
    }
}

TEST_F(Updating, InstallsAPackageWhoseSignatureVerifies) {
    for (auto form : { TestKey::Form::Prehashed, TestKey::Form::Plain }) {
        SCOPED_TRACE(form == TestKey::Form::Prehashed ? "prehashed" : "plain");
        write("app/vellora", old_program);
        auto const installed = check_and_install(key.sign(new_program, form));
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(read(executable), new_program);
        struct stat status {};
        ::stat(executable.c_str(), &status);
        EXPECT_EQ(status.st_mode & 0777, 0750u) << "the executable keeps its permission bits";
    }
    EXPECT_EQ(server.requested().front(), "/desktop-app/production/current/latest.json");
    EXPECT_EQ(server.requested().at(1), "/packages/vellora");
}

TEST_F(Updating, RefusesAPackageWithoutAGoodSignatureAndLeavesTheExecutable) {
    TestKey const stranger;
    auto const good = key.sign(new_program);
    auto const signature_file = *vellora::framework::plugins::minisign::decode_base64(good);
    auto swapped_comment = signature_file;
    swapped_comment.replace(swapped_comment.find("timestamp:1"), 11, "timestamp:2");
    struct Case {
        char const* what;
        std::optional<std::string> signature;
        std::string message;
    };
    for (auto const& c : std::vector<Case> {
             { "missing", std::nullopt, "it has no signature." },
             { "of another package", key.sign("" "ELF something else"), "the signature does not match the package." },
             { "by another key", stranger.sign(new_program), "the signature was made with another key." },
             { "with a changed trusted comment", base64(swapped_comment), "the signature does not match the package." },
             { "not Base64", "%%%", "the signature is malformed." },
             { "not a signature file", base64("just text"), "the signature is malformed." } }) {
        SCOPED_TRACE(c.what);
        auto const installed = check_and_install(c.signature);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "The update was refused: " + c.message);
        EXPECT_EQ(read(executable), old_program);
    }
}

TEST_F(Updating, RefusesAPackageWhoseSignedVersionIsNotNewerThanTheRunningOne) {
    // The manifest offers 1.0.4 over the running 1.0.3 in every case; only the signed comment differs.
    struct Case {
        char const* trusted;
        std::optional<std::string> message;
    };
    for (auto const& c : std::vector<Case> {
             { "timestamp:1\tfile:vellora\tversion:1.0.4", std::nullopt },
             { "timestamp:1 file:vellora version:2.0.0-beta.1", std::nullopt },
             { "version:1.0.4", std::nullopt },
             { "timestamp:1\tfile:vellora\tversion:1.0.2", "the signed version 1.0.2 is not newer than the running version 1.0.3." },
             { "timestamp:1\tfile:vellora\tversion:1.0.3", "the signed version 1.0.3 is not newer than the running version 1.0.3." },
             { "timestamp:1\tfile:vellora\tversion:1.0.3-rc.1\tx", "the signed version 1.0.3-rc.1 is not newer than the running version 1.0.3." },
             { "timestamp:1\tfile:vellora", "the signature names no version." },
             { "timestamp:1\tfile:vellora-version:1.0.4", "the signature names no version." },
             { "timestamp:1\tversion:", "the signed version \"\" is not a version number." },
             { "timestamp:1\tversion:one", "the signed version \"one\" is not a version number." } }) {
        SCOPED_TRACE(c.trusted);
        write("app/vellora", old_program);
        auto const installed = check_and_install(key.sign(new_program, TestKey::Form::Prehashed, c.trusted));
        if (!c.message) {
            EXPECT_TRUE(installed) << installed.error();
            EXPECT_EQ(read(executable), new_program);
            continue;
        }
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "The update was refused: " + *c.message);
        EXPECT_EQ(read(executable), old_program);
    }
}

TEST_F(Updating, ReportsWhatStopsACheckOrADownload) {
    // The first endpoint is down; the second one answers.
    settings.endpoints.insert(settings.endpoints.begin(), server.address("/down.json"));
    server.serve("/down.json", { 503, "", {} });
    server.serve("/desktop-app/production/current/latest.json", { 200, manifest("1.0.3", "https://x/p", std::nullopt), {} });
    auto const current = updater::check(settings, "1.0.3");
    ASSERT_TRUE(current) << current.error();
    EXPECT_FALSE(*current) << "the same version is no update";

    settings.endpoints = { server.address("/down.json") };
    EXPECT_EQ(updater::check(settings, "1.0.3").error(), "Failed to check for updates: the server answered 503 Status.");

    // A redirect is checked before it is followed: none leads off HTTPS to another machine.
    server.serve("/packages/vellora", { 302, "", { { "Location", "http://downloads.example.com/vellora" } } });
    auto const update = **updater::read_manifest(manifest("1.0.4", server.address("/packages/vellora"), key.sign(new_program)), "1.0.3");
    EXPECT_EQ(updater::download_and_install(update, settings, executable).error(),
        "Failed to download the update: the address http://downloads.example.com/vellora is not an HTTPS address.");
    server.serve("/packages/vellora", { 302, "", { { "Location", "/packages/moved" } } });
    server.serve("/packages/moved", { 200, new_program, {} });
    EXPECT_TRUE(updater::download_and_install(update, settings, executable));
    EXPECT_EQ(read(executable), new_program);

    EXPECT_EQ(updater::install("#!/bin/sh\necho hi\n", executable).error(),
        "Failed to install the update: the package is not a program for this system.");
}

TEST_F(Updating, TheStateInstallsOnlyAnUpdateItFound) {
    updater::Updater state(settings, "1.0.3", executable);
    EXPECT_EQ(state.download_and_install(1).error(), "The update is no longer available.");
    server.serve("/desktop-app/production/current/latest.json", { 200, manifest("1.0.4", server.address("/packages/vellora"), key.sign(new_program)), {} });
    auto const found = state.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->second.version, "1.0.4");
    ASSERT_TRUE(state.download_and_install((*found)->first));
    EXPECT_EQ(read(executable), new_program);
}
