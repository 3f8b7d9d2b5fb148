#include <windows.h>

#include <string>

#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace common {

namespace {

// source: null for the system's table.
std::string formatted(DWORD source_flag, HMODULE source, std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source_flag | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        source, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    const std::u16string_view units = utf16_units(buffer, length);
    std::string text(trim_end(utf16_to_utf8(units)));
    LocalFree(buffer);
    return text;
}

}  // namespace

std::string system_message(std::uint32_t code) { return formatted(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code); }

std::string module_message(std::string_view module, std::uint32_t code) {
    // Only a module the program has loaded anyway: looking one up must not load code.
    const HMODULE loaded = GetModuleHandleW(wide_ptr(wide(module)));
    if (loaded == nullptr) return {};
    return formatted(FORMAT_MESSAGE_FROM_HMODULE, loaded, code);
}

}  // namespace common
