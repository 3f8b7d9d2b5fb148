/*
 * Answers the engine's desktop questions with single Win32 calls, casting the opaque handle back
 * to HWND.
 */
#include <windows.h>

#include "kirrin/desktop.h"

namespace kirrin {

std::optional<Rect> window_rect(WindowHandle window) {
    RECT r{};
    if (!GetWindowRect(static_cast<HWND>(window), &r)) return std::nullopt;
    return Rect{r.left, r.top, r.right, r.bottom};
}

std::int32_t primary_screen_width() { return GetSystemMetrics(SM_CXSCREEN); }

void move_window(WindowHandle window, std::int32_t x, std::int32_t y) {
    // SWP_NOSIZE and SWP_NOZORDER make the call ignore the zero size and HWND_TOPMOST.
    SetWindowPos(static_cast<HWND>(window), HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kirrin
