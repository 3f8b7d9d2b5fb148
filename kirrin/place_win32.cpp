/*
 * Keeps the pet's corner as two DWORD values under the current user's registry key and asks the
 * system whether a rectangle meets a monitor.
 */
#include <windows.h>

#include "common/owner.h"
#include "kirrin/place.h"

namespace kirrin {
namespace {

constexpr const wchar_t* KEY = L"Software\\Kirrin";
constexpr const wchar_t* X_VALUE = L"PetX";
constexpr const wchar_t* Y_VALUE = L"PetY";

struct KeyTraits {
    using Native = HKEY;
    static Native none() { return nullptr; }
    static bool close(Native key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
using Key = common::Owner<KeyTraits>;

// A value of another registry type counts as missing. The DWORD carries the bits of a signed
// number, so a stored 4294967286 comes back as -10; corners left of or above the primary screen
// are negative.
std::optional<std::int32_t> read_dword(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

bool write_dword(HKEY key, const wchar_t* name, std::int32_t value) {
    const DWORD data = static_cast<DWORD>(value);
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

}  // namespace

std::optional<Point> read_saved_place() {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
    const Key key(opened);
    const std::optional<std::int32_t> x = read_dword(key.get(), X_VALUE);
    const std::optional<std::int32_t> y = read_dword(key.get(), Y_VALUE);
    // Half a corner is of no use, so one missing value discards the other.
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

bool write_saved_place(Point place) {
    HKEY created = nullptr;
    // Opens the key when it exists and creates it otherwise, so the first run needs no separate
    // setup.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const Key key(created);
    // A failed X skips Y, and only two successful writes report the place as stored.
    return write_dword(key.get(), X_VALUE, place.x) && write_dword(key.get(), Y_VALUE, place.y);
}

// Overlapping a monitor with part of the rectangle is enough.
bool on_a_monitor(const Rect& rect) {
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    return MonitorFromRect(&r, MONITOR_DEFAULTTONULL) != nullptr;
}

}  // namespace kirrin
