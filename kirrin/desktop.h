#pragma once
// What the behaviour engine needs of the desktop: the pet window's rectangle, the
// primary screen's width and moving the window. Platform file: desktop_win32.cpp.

#include <cstdint>
#include <optional>

namespace kirrin {

// Opaque platform handles (HWND and HDC on Windows).
using WindowHandle = void*;
using DeviceContext = void*;

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The window's rectangle in screen coordinates; absent when the system refuses.
std::optional<Rect> window_rect(WindowHandle window);

// GetSystemMetrics(SM_CXSCREEN).
std::int32_t primary_screen_width();

// Moves the topmost window without resizing, activating or restacking it; a
// failure is ignored.
void move_window(WindowHandle window, std::int32_t x, std::int32_t y);

}  // namespace kirrin
