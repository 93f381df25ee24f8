/*
 * Verifies minisign signatures with libsodium. Keys and signatures arrive as text files whose
 * lines are split by lines_of and decoded by decode_base64. read_public_key unpacks the key id and
 * the 32-byte Ed25519 key, and verify then checks the key id, the signature over the message or
 * its BLAKE2b-512 hash, and the global signature over the trusted comment, in that order.
 * libsodium is initialised once, lazily, before decoding or verifying.
 */
#include "framework/plugins/minisign.h"

#include <sodium.h>

#include <algorithm>

#include <vector>

namespace vellora::framework::plugins::minisign {

static constexpr std::string_view untrusted_prefix = "untrusted comment: ";
static constexpr std::string_view trusted_prefix = "trusted comment: ";

static void initialise_sodium() {
    // Thread-safe and idempotent; it can fail only without a random source, which checks do not use.
    [[maybe_unused]] static int const initialised = sodium_init();
}

std::optional<std::string> decode_base64(std::string_view text) {
    initialise_sodium();
    // Three bytes for every four characters plus slack: 8 characters give a 9-byte buffer, and
    // `length` receives the number of bytes actually written.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    char const* end = nullptr;
    // Padding is required, no characters are skipped, and the whole text must be consumed, so any
    // trailing text after valid Base64 fails.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
            &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The file's lines without their line ends; a final empty line is dropped.
static std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t const end = text.find('\n');
        auto line = text.substr(0, end);
        // Files with CRLF line ends are accepted by trimming the carriage return.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

static unsigned char const* bytes_of(std::string_view text) {
    return reinterpret_cast<unsigned char const*>(text.data());
}

Result<PublicKey> read_public_key(std::string_view base64_file) {
    auto const malformed = [] { return failure("the key is not a minisign public key."); };
    // The setting is Base64 of the whole key file, so decoding happens twice: once for the file,
    // once for its key line.
    auto const file = decode_base64(base64_file);
    if (!file)
        return malformed();
    auto const lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return malformed();
    auto const key = decode_base64(lines[1]);
    // 42 bytes: the two-byte algorithm tag "Ed", an 8-byte key id at offset 2 and the 32-byte key
    // at offset 10.
    if (!key || key->size() != 42 || key->substr(0, 2) != "Ed")
        return malformed();
    PublicKey result;
    std::copy_n(bytes_of(*key) + 2, 8, result.key_id.begin());
    std::copy_n(bytes_of(*key) + 10, 32, result.key.begin());
    return result;
}

Result<std::string> verify(std::string_view message, std::string_view signature_file, PublicKey const& key) {
    initialise_sodium();
    auto const malformed = [] { return failure("the signature is malformed."); };
    auto const lines = lines_of(signature_file);
    // Exactly four lines are required; a trailing line end is fine because lines_of drops the
    // empty last line.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return malformed();
    auto const signature = decode_base64(lines[1]);
    auto const global_signature = decode_base64(lines[3]);
    // The signature line decodes to 74 bytes: the tag (2), the key id (8) and the 64-byte
    // signature starting at offset 10.
    if (!signature || signature->size() != 74 || !global_signature || global_signature->size() != crypto_sign_BYTES)
        return malformed();
    auto const algorithm = signature->substr(0, 2);
    // "Ed" signs the message itself and "ED" signs its hash; any other tag is refused.
    if (algorithm != "Ed" && algorithm != "ED")
        return malformed();
    // Compared before any cryptographic check, so a wrong key gets its own message.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), bytes_of(*signature) + 2))
        return failure("the signature was made with another key.");

    auto const* signature_bytes = bytes_of(*signature) + 10;
    bool valid = false;
    if (algorithm == "ED") {
        // The prehashed form signs the BLAKE2b-512 hash of the file, so large packages need not be
        // held twice.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        // crypto_generichash_BYTES_MAX is 64, which gives the 512-bit digest that the prehashed
        // form signs.
        crypto_generichash(hash, sizeof hash, bytes_of(message), message.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(signature_bytes, hash, sizeof hash, key.key.data()) == 0;
    } else {
        valid = crypto_sign_verify_detached(signature_bytes, bytes_of(message), message.size(), key.key.data()) == 0;
    }
    if (!valid)
        return failure("the signature does not match the package.");

    // The trusted comment is signed together with the signature, so it cannot be swapped either.
    auto const trusted_comment = lines[2].substr(trusted_prefix.size());
    // The global signature covers the 64 signature bytes followed by the trusted comment text
    // without its prefix.
    std::string signed_comment(signature->substr(10, crypto_sign_BYTES));
    signed_comment += trusted_comment;
    if (crypto_sign_verify_detached(bytes_of(*global_signature), bytes_of(signed_comment), signed_comment.size(), key.key.data()) != 0)
        return failure("the signature does not match the package.");
    return std::string(trusted_comment);
}

}
