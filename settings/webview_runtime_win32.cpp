/*
 * Finds out whether the machine has what the web view needs, and shows an error box. The runtime
 * libraries are looked for as files beside the program's copy and then by a trial load from the
 * system directory; the WebView2 runtime is looked for through its environment variable and then
 * in the registry. Registry keys and trial loads are held by owners, so early returns release
 * them. A failed lookup counts as not found and carries no reason.
 */
#include <windows.h>

#include "common/owner.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "settings/webview_runtime.h"

namespace settings::runtime {

namespace {

// The WebView2 runtime's client id with its updater.
constexpr wchar_t CLIENT_KEY[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct KeyTraits {
    using Native = HKEY;
    static Native none() { return nullptr; }
    static bool close(Native key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};
struct LibraryTraits {
    using Native = HMODULE;
    static Native none() { return nullptr; }
    static bool close(Native module) { return FreeLibrary(module) != 0; }
};

// view picks the 32-bit or 64-bit side of the registry; 0 leaves the default for this process.
std::optional<std::string> registered_version(HKEY root, REGSAM view) {
    common::Owner<KeyTraits> key;
    if (RegOpenKeyExW(root, CLIENT_KEY, 0, KEY_QUERY_VALUE | view, &key.receive()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t buffer[64] = {};
    // In bytes, not characters: 128 where wchar_t is two bytes, room for 63 characters and the
    // terminator. A longer value makes the call fail and counts as no version.
    DWORD size = sizeof buffer;
    if (RegGetValueW(key.get(), nullptr, L"pv", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::string version = common::utf16_to_utf8(common::utf16_units(buffer));
    // An uninstalled runtime can leave its key behind with this version.
    if (version.empty() || version == "0.0.0.0") return std::nullopt;
    return version;
}

bool fixed_runtime_named() {
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder, MAX_PATH);
    // 0 means unset or empty. When the buffer is too small, the result is the size needed
    // including the terminator, so MAX_PATH or more means that folder was not filled.
    if (length == 0 || length >= MAX_PATH) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / L"msedgewebview2.exe", ec);
}

}  // namespace

std::vector<std::string> missing_vc_runtime(const std::filesystem::path& dir) {
    std::vector<std::string> missing;
    for (const std::string_view name : VC_RUNTIME_DLLS) {
        const common::WideText wide_name = common::wide(name);
        std::error_code ec;
        // A file in dir is enough and is not loaded to test it; an error while looking counts as
        // absent and leads on to the system check.
        if (std::filesystem::exists(dir / common::path_from_utf8(name), ec)) continue;
        // Only whether it loads: it is unloaded at once.
        const common::Owner<LibraryTraits> loaded(
            LoadLibraryExW(common::wide_ptr(wide_name), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (loaded.valid()) continue;
        missing.emplace_back(name);
    }
    return missing;
}

std::optional<std::string> webview2_version() {
    // Asked first, so a usable fixed runtime wins over an installed one, whose version is then not
    // read.
    if (fixed_runtime_named()) return std::string("fixed");
    const struct {
        HKEY root;
        REGSAM view;
    } places[] = {
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},  // where the machine-wide installer writes it
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
        {HKEY_CURRENT_USER, 0},
    };
    for (const auto& place : places) {
        if (auto version = registered_version(place.root, place.view)) return version;
    }
    return std::nullopt;
}

void show_error(std::string_view caption, std::string_view text) {
    // The converted texts are named locals because MessageBoxW reads them through pointers and
    // returns only once the box is closed.
    const common::WideText wide_caption = common::wide(caption);
    const common::WideText wide_text = common::wide(text);
    MessageBoxW(nullptr, common::wide_ptr(wide_text), common::wide_ptr(wide_caption),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace settings::runtime
