#include <windows.h>

#include "common/handle_win32.h"
#include "common/wide_win32.h"
#include "kirrin/detect.h"
#include "kirrin/sensors.h"

namespace kirrin {
namespace {

// The executable of the process that made a top-level window.
std::optional<std::u16string> program_of(HWND root) {
    DWORD pid = 0;
    GetWindowThreadProcessId(root, &pid);
    if (pid == 0) return std::nullopt;
    const common::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    wchar_t path[260];
    DWORD length = 260;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &length)) return std::nullopt;
    return std::u16string(common::utf16_units(path, length));
}

}  // namespace

std::optional<std::u16string> program_under_pointer() {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return std::nullopt;
    const HWND window = WindowFromPoint(cursor);
    if (window == nullptr) return std::nullopt;
    return program_of(GetAncestor(window, GA_ROOT));
}

std::optional<std::u16string> program_in_front() {
    const HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) return std::nullopt;
    return program_of(foreground);
}

bool trae_mouse_focus() {
    const std::optional<std::u16string> path = program_under_pointer();
    return path && is_trae_executable(*path);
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

std::optional<std::chrono::milliseconds> time_without_input() {
    LASTINPUTINFO last{};
    last.cbSize = sizeof last;
    if (!GetLastInputInfo(&last)) return std::nullopt;
    // Both are 32-bit tick counts: the difference is right across their wrap.
    const DWORD idle = GetTickCount() - last.dwTime;
    return std::chrono::milliseconds(idle);
}

int local_minutes() {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    return time.wHour * 60 + time.wMinute;
}

}  // namespace kirrin
