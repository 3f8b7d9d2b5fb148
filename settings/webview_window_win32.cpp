#include <windows.h>
#include <commctrl.h>

#include "settings/webview_window.h"

namespace settings::window {

namespace {

HWND hwnd(void* native_window) { return static_cast<HWND>(native_window); }

constexpr UINT_PTR SUBCLASS_ID = 1;

// A maximised window without a caption would cover the taskbar: keep it to the
// work area of its monitor.
LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (message == WM_GETMINMAXINFO) {
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMaxPosition = {monitor.rcWork.left - monitor.rcMonitor.left,
                                   monitor.rcWork.top - monitor.rcMonitor.top};
            info->ptMaxSize = {monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top};
        }
        return result;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, frame_proc, SUBCLASS_ID);
    return DefSubclassProc(window, message, wparam, lparam);
}

void set_icon(HWND window, WPARAM which, int size_metric) {
    const int size = GetSystemMetrics(size_metric);
    // settings.rc gives the application icon IDI_APPLICATION's number in the
    // program, where the library also looks for its window class's icon.
    // LR_SHARED: the system keeps the icon as long as the module; nothing to free.
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), IDI_APPLICATION, IMAGE_ICON, size, size,
                             LR_DEFAULTCOLOR | LR_SHARED);
    if (icon != nullptr) SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

}  // namespace

void prepare(void* native_window) {
    const HWND window = hwnd(native_window);
    // A popup has no caption and no border; the system menu and the minimise box
    // keep the taskbar button's minimise and restore.
    const LONG_PTR kept = GetWindowLongPtrW(window, GWL_STYLE) & (WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    SetWindowLongPtrW(window, GWL_STYLE, kept | WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    set_icon(window, ICON_BIG, SM_CXICON);
    set_icon(window, ICON_SMALL, SM_CXSMICON);
    SetWindowSubclass(window, frame_proc, SUBCLASS_ID, 0);
}

void finish(void* native_window) {
    // The library takes the maximise box away from a fixed-size window.
    const HWND window = hwnd(native_window);
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_MAXIMIZEBOX);
}

void minimize(void* native_window) { ShowWindow(hwnd(native_window), SW_MINIMIZE); }

void toggle_maximize(void* native_window) {
    const HWND window = hwnd(native_window);
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
}

void start_dragging(void* native_window) {
    // The page holds the mouse capture; the system's move loop takes over from a
    // press on a caption, and ends when the button is released.
    ReleaseCapture();
    POINT cursor{};
    GetCursorPos(&cursor);
    PostMessageW(hwnd(native_window), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

}  // namespace settings::window
