#include <windows.h>

#include <array>

#include "common/owner.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/place.h"

namespace kirrin {
namespace {

constexpr const wchar_t* KEY = L"Software\\Kirrin";
constexpr const wchar_t* PLACE_VALUE = L"Place";
constexpr const wchar_t* OLD_X_VALUE = L"PetX";
constexpr const wchar_t* OLD_Y_VALUE = L"PetY";

struct KeyTraits {
    using Native = HKEY;
    static Native none() { return nullptr; }
    static bool close(Native key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
using Key = common::Owner<KeyTraits>;

Key open_key(REGSAM access) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, access, &opened) != ERROR_SUCCESS) return Key();
    return Key(opened);
}

std::optional<std::int32_t> read_dword(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& a = info.rcMonitor;
        const RECT& w = info.rcWork;
        reinterpret_cast<std::vector<Monitor>*>(list)->push_back(
            {{a.left, a.top, a.right, a.bottom}, {w.left, w.top, w.right, w.bottom}});
    }
    return TRUE;
}

}  // namespace

std::optional<std::string> read_place_text() {
    const Key key = open_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    // Two 11-character numbers, a comma and the NUL; anything longer is no place.
    std::array<wchar_t, 32> text{};
    DWORD size = sizeof text;
    if (RegGetValueW(key.get(), nullptr, PLACE_VALUE, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return common::utf16_to_utf8(common::utf16_units(text.data()));
}

std::optional<Point> read_old_place() {
    const Key key = open_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    const std::optional<std::int32_t> x = read_dword(key.get(), OLD_X_VALUE);
    const std::optional<std::int32_t> y = read_dword(key.get(), OLD_Y_VALUE);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

bool write_place_text(std::string_view text) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const Key key(created);
    const common::WideText data = common::wide(text);
    if (RegSetValueExW(key.get(), PLACE_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(common::wide_ptr(data)),
                       static_cast<DWORD>((data.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS) {
        return false;
    }
    // The place of earlier versions has been taken over; left behind it would only mislead.
    RegDeleteValueW(key.get(), OLD_X_VALUE);
    RegDeleteValueW(key.get(), OLD_Y_VALUE);
    return true;
}

std::vector<Monitor> monitors() {
    std::vector<Monitor> list;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

}  // namespace kirrin
