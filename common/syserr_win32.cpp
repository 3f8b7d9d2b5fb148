/*
 * Fetches the system's text for a code through FormatMessageW.
 */
#include <windows.h>

#include <string>

#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace common {

std::string system_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a new buffer's address in buffer, hence the cast.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    const std::u16string_view units = utf16_units(buffer, length);
    // trim_end returns a view into the temporary UTF-8 string, so the text is copied within this
    // statement.
    std::string text(trim_end(utf16_to_utf8(units)));
    LocalFree(buffer);
    return text;
}

}  // namespace common
