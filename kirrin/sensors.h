#pragma once
// The desktop sensors; every failure along the way reads as false, or as
// nothing. Platform file: sensors_win32.cpp.

#include <chrono>
#include <optional>
#include <string>

namespace kirrin {

// Whether the pointer is over a window of the Trae IDE.
bool trae_mouse_focus();
// Whether the foreground window covers its whole monitor.
bool fullscreen_active();

// The full path of the executable whose process made the top-level window
// under the pointer, or the foreground window; as the Trae sensor finds it,
// nothing when a step fails (a path longer than 259 characters included).
std::optional<std::u16string> program_under_pointer();
std::optional<std::u16string> program_in_front();

// How long the session has had no keyboard or mouse input (GetLastInputInfo).
std::optional<std::chrono::milliseconds> time_without_input();

// The local time of day, in minutes since midnight.
int local_minutes();

}  // namespace kirrin
