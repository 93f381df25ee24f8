#pragma once

// Checks minisign signatures (Ed25519, plain or over the BLAKE2b-512 hash of the file) with libsodium.

#include "framework/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::framework::plugins::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// Reads a public key given as the Base64 text of a minisign public-key file (a comment line and a key
// line), the form the updater's settings hold. Fails with "the key is not a minisign public key.".
Result<PublicKey> read_public_key(std::string_view base64_file);

// Checks `signature_file` (the text of a minisign signature file: an untrusted comment, the signature,
// the trusted comment and its global signature) over `message` with `key`. Both the file's signature and
// the global signature over the trusted comment must hold. Fails with a reason that follows the
// caller's prefix: "the signature is malformed.", "the signature was made with another key." or "the
// signature does not match the package.". Answers the trusted comment, which the key signed too.
Result<std::string> verify(std::string_view message, std::string_view signature_file, PublicKey const& key);

// Base64 (standard alphabet, with padding) to bytes; none for text that is not Base64.
std::optional<std::string> decode_base64(std::string_view text);

}
