#include <windows.h>

#include "common/syserr.h"
#include "settings/webview_library.h"

namespace settings::webview {

common::Result<void*> open_module(const std::filesystem::path& path) {
    // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH looks for the library's own
    // dependencies (the Visual C++ runtime) in its directory before the system's.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return common::err(common::win32_error_text(GetLastError()));
    return static_cast<void*>(module);
}

void* module_symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace settings::webview
