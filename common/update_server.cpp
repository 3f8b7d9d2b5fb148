#include "common/update_server.h"

// Set by the build (upgrade/CMakeLists.txt) on this file alone, so that a new
// server URL recompiles nothing else.
#ifndef KIRRIN_UPDATE_BASE_URL
#error "KIRRIN_UPDATE_BASE_URL is not defined: configure with CMake"
#endif

namespace common {

// Test programs link their own definition in place of this one, so this file
// must define nothing else.
std::string_view update_base_url() { return KIRRIN_UPDATE_BASE_URL; }

}  // namespace common
