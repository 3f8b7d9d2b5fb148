#pragma once
// What libwebview.dll needs from the machine before a window can open: the
// Visual C++ runtime it is built against and the Microsoft Edge WebView2
// runtime that draws the pages. Platform file (Windows only).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings::runtime {

// The Visual C++ 2015-2022 runtime libraries the library imports.
inline constexpr std::string_view VC_RUNTIME_DLLS[] = {"MSVCP140.dll", "VCRUNTIME140.dll", "VCRUNTIME140_1.dll"};

// Those of VC_RUNTIME_DLLS found neither in dir nor among the system's libraries.
std::vector<std::string> missing_vc_runtime(const std::filesystem::path& dir);

// The installed WebView2 runtime's version, as its installer registers it for
// the machine or the user, or "fixed" for a fixed-version runtime named by
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER; nothing when there is none.
std::optional<std::string> webview2_version();

// A modal message box with an error icon.
void show_error(std::string_view caption, std::string_view text);

}  // namespace settings::runtime
