#include <windows.h>

#include <string>

#include "common/owner.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/update.h"

namespace kirrin {
namespace {

struct KeyTraits {
    using Native = HKEY;
    static Native none() { return nullptr; }
    static bool close(Native key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};

}  // namespace

std::optional<std::string> declined_update() {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kirrin", 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const common::Owner<KeyTraits> key(opened);
    wchar_t text[256];
    DWORD size = sizeof text;
    // RRF_RT_REG_SZ: a value of another type, or one too long for a version, is no declined version.
    if (RegGetValueW(key.get(), nullptr, L"DeclinedUpdate", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return common::utf16_to_utf8(common::utf16_units(text));
}

}  // namespace kirrin
