#include "common/update_server.h"

// Set by the build (common/CMakeLists.txt) on this file alone, so that a new
// server URL recompiles nothing else.
#ifndef KIRRIN_UPDATE_BASE_URL
#error "KIRRIN_UPDATE_BASE_URL is not defined: configure with CMake"
#endif

namespace common {

// The library kirrin_update_url; the test copies of the programs link
// kirrin_update_url_fixture instead.
std::string_view update_base_url() { return KIRRIN_UPDATE_BASE_URL; }

}  // namespace common
