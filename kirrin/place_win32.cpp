/*
 * Keeps the remembered place in the registry for the current user and lists the monitors. Each
 * registry function opens its own key with just the right it needs, and reports a key it cannot
 * open as nothing or false, so the caller can fall back. A write stores the new value before it
 * removes the old pair, so a failed store leaves the old place readable.
 */
#include <windows.h>

#include <vector>

#include "common/user_key_win32.h"
#include "kirrin/place.h"

namespace kirrin {
namespace {

constexpr const wchar_t* PLACE_VALUE = L"Place";
constexpr const wchar_t* OLD_X_VALUE = L"PetX";
constexpr const wchar_t* OLD_Y_VALUE = L"PetY";
// Two 11-character numbers and a comma; anything longer is no place.
constexpr std::size_t MAX_PLACE_UNITS = 31;

using common::UserKey;

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set first.
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& a = info.rcMonitor;
        const RECT& w = info.rcWork;
        reinterpret_cast<std::vector<Monitor>*>(list)->push_back(
            {{a.left, a.top, a.right, a.bottom}, {w.left, w.top, w.right, w.bottom}});
    }
    // TRUE goes on to the next monitor; one whose details could not be read is just left out.
    return TRUE;
}

}  // namespace

std::optional<std::string> read_place_text() {
    const UserKey key = common::open_user_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    return common::read_string_value(common::hkey_of(key), PLACE_VALUE, MAX_PLACE_UNITS);
}

std::optional<Point> read_old_place() {
    const UserKey key = common::open_user_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    const std::optional<DWORD> x = common::read_dword_value(common::hkey_of(key), OLD_X_VALUE);
    const std::optional<DWORD> y = common::read_dword_value(common::hkey_of(key), OLD_Y_VALUE);
    if (!x || !y) return std::nullopt;
    // The cast brings back negative coordinates, as on a monitor left of the primary one:
    // 0xFFFFFFF6 becomes -10.
    return Point{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

bool write_place_text(std::string_view text) {
    const UserKey key = common::create_user_key(KEY_SET_VALUE);
    if (!key || !common::write_string_value(common::hkey_of(key), PLACE_VALUE, text)) return false;
    // The place of earlier versions has been taken over; left behind it would only mislead.
    RegDeleteValueW(common::hkey_of(key), OLD_X_VALUE);
    RegDeleteValueW(common::hkey_of(key), OLD_Y_VALUE);
    return true;
}

std::vector<Monitor> monitors() {
    std::vector<Monitor> list;
    // The callback runs before this call returns, so passing the address of a local list is
    // enough.
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

}  // namespace kirrin
