#pragma once
// The publisher's public keys, which an installer's signature must match before
// the upgrade program starts it. Fixed when the programs are built (CMake cache
// variable KIRRIN_UPDATE_PUBLIC_KEY): the base64 of each ECDSA P-256 key's DER
// SubjectPublicKeyInfo, separated by commas. Empty: the build has no key and
// installers are checked against their digest only.

#include <string_view>

namespace common {

std::string_view update_public_keys();

}  // namespace common
