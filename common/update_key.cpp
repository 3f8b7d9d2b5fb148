#include "common/update_key.h"

// Set by the build (common/CMakeLists.txt) on this file alone, so that a new key
// recompiles nothing else.
#ifndef KIRRIN_UPDATE_PUBLIC_KEY
#error "KIRRIN_UPDATE_PUBLIC_KEY is not defined: configure with CMake"
#endif

namespace common {

// Test programs link their own definition in place of this one, so this file
// must define nothing else.
std::string_view update_public_keys() { return KIRRIN_UPDATE_PUBLIC_KEY; }

}  // namespace common
