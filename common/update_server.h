#pragma once
// Where the update server is. The base URL is fixed when the programs are built
// (CMake cache variable KIRRIN_UPDATE_BASE_URL): scheme, host and optionally a
// port, with no path and no trailing slash. Every endpoint URL is the base URL
// followed directly by the endpoint's path.

#include <string_view>

namespace common {

std::string_view update_base_url();

// The latest-version endpoint's path, for the three programs.
inline constexpr std::string_view latest_version_path = "/api/version/latest/kirrin";

}  // namespace common
