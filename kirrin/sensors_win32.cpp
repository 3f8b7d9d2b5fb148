/*
 * Answers two yes-or-no questions about the desktop by gathering window, process and monitor data
 * from Windows and leaving the verdict to is_trae_executable and covers_monitor.
 */
#include <windows.h>

#include "common/handle_win32.h"
#include "common/wide_win32.h"
#include "kirrin/detect.h"
#include "kirrin/sensors.h"

namespace kirrin {

bool trae_mouse_focus() {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return false;
    const HWND window = WindowFromPoint(cursor);
    if (window == nullptr) return false;
    // The pointer may be over a child control, so the search climbs to the top-level window before
    // asking for its process.
    const HWND root = GetAncestor(window, GA_ROOT);
    DWORD pid = 0;
    GetWindowThreadProcessId(root, &pid);
    if (pid == 0) return false;
    const common::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    wchar_t path[260];
    // Goes in as the buffer's capacity and comes back as the number of characters written, without
    // the terminator.
    DWORD length = 260;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &length)) return false;
    return is_trae_executable(common::utf16_units(path, length));
}

bool fullscreen_active() {
    const HWND foreground = GetForegroundWindow();
    // The shell's desktop window spans the screen too, but must not count as a fullscreen program.
    if (foreground == nullptr || foreground == GetShellWindow()) return false;
    RECT window{};
    if (!GetWindowRect(foreground, &window)) return false;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(foreground, MONITOR_DEFAULTTONEAREST), &info)) return false;
    const RECT& m = info.rcMonitor;
    return covers_monitor({window.left, window.top, window.right, window.bottom}, {m.left, m.top, m.right, m.bottom});
}

}  // namespace kirrin
