#pragma once
// The two desktop sensors; every failure along the way reads as false.
// Platform file: sensors_win32.cpp.

namespace kirrin {

// Whether the pointer is over a window of the Trae IDE.
bool trae_mouse_focus();
// Whether the foreground window covers its whole monitor.
bool fullscreen_active();

}  // namespace kirrin
