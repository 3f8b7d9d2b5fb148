/*
 * Detects Wine by looking up one export in the already loaded ntdll.
 */
#include "kirrin/outline.h"

#include <windows.h>

namespace kirrin {

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kirrin
