#pragma once
// The settings window: one frameless web view showing the built-in pages, whose
// calls go to the command dispatch. Runs until the window closes.

#include <string>

#include "common/result.h"
#include "settings/webview_api.h"

namespace settings::shell {

inline constexpr char TITLE[] = "Kirrin 桌宠设置";
inline constexpr int WIDTH = 860;  // inner size, logical pixels
inline constexpr int HEIGHT = 560;

// The reason when the window cannot be made or run: the library's words for it.
common::Result<void> run(const webview::Api& api);

}  // namespace settings::shell
