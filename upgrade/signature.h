#pragma once
// The publisher's ECDSA P-256 signature over the installer, in the forms openssl
// writes and BCrypt reads. openssl gives a public key as a SubjectPublicKeyInfo
// (DER, or its PEM armour) and a signature as a DER SEQUENCE of two INTEGERs;
// BCrypt wants a BCRYPT_ECCKEY_BLOB and the raw r||s. Portable: the BCrypt call
// itself is system::verify_p256.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace upgrade::signature {

// BCRYPT_ECCKEY_BLOB for a P-256 public key: the magic "ECS1", the coordinate
// size 32 (both little-endian 32-bit) and the point's X and Y, big-endian.
using PublicKeyBlob = std::array<std::uint8_t, 72>;
using RawSignature = std::array<std::uint8_t, 64>;  // r then s, each 32 bytes big-endian

// Standard base64 (RFC 4648, with padding); white space between characters is
// skipped, as in PEM text.
common::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// One public key: the base64 of its DER SubjectPublicKeyInfo, with or without the
// PEM lines "-----BEGIN PUBLIC KEY-----" and "-----END PUBLIC KEY-----". Only an
// uncompressed point on P-256 is taken.
common::Result<PublicKeyBlob> parse_public_key(std::string_view text);

// The keys a build carries, separated by commas (the current one and, while a
// key is being replaced, the next); empty text: no key, nothing is verified.
common::Result<std::vector<PublicKeyBlob>> parse_public_keys(std::string_view text);

// The `signature` of a setup entry: base64 of the DER signature openssl writes.
// DER is read strictly (minimal lengths and integers, nothing after it), and
// r and s must be positive and below 2^256.
common::Result<RawSignature> parse_signature(std::string_view text);

}  // namespace upgrade::signature
