#pragma once
// The tray menu's 检查更新: the settings page's check (common/update_check.h),
// answered in a message box: up to date, a new version with the offer to
// update, or why the check failed. It runs on a thread of its own, so that the
// pet goes on meanwhile, and the window hears when it is over.

#include <cstdint>
#include <string>

#include "common/update_check.h"
#include "kirrin/desktop.h"

namespace kirrin {

// Posted to the pet window when a check has ended (WM_APP + 2).
inline constexpr std::uint32_t UPDATE_CHECK_DONE = 0x8000 + 2;

inline constexpr std::string_view UPDATE_CAPTION = "Kirrin 检查更新";

struct UpdateBox {
    enum class Kind { up_to_date, new_version, failed };
    Kind kind;
    std::string text;  // a new version's box asks whether to update now (yes / no)
};

UpdateBox update_box(const common::UpdateInfo& info);

// The check from start to end, as its thread runs it: ask the server, show the
// answer, and on the user's word start the upgrade program; a failure to start
// it is one more box.
void tray_update_check();

// Platform (tray_update_win32.cpp).

// Shows the box (caption UPDATE_CAPTION) and waits for the user: whether they
// chose to update, which only a new version's box offers.
bool show_update_box(const UpdateBox& box);
// Runs tray_update_check on a thread of its own, then posts UPDATE_CHECK_DONE
// to window. False when no thread could be started.
bool start_tray_update_check(WindowHandle window);

}  // namespace kirrin
