#pragma once
// How system failures are worded inside this system's messages.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

// Success, or the Win32 error code of the call that failed.
using SystemStatus = Result<void, std::uint32_t>;

// HRESULT_FROM_WIN32: codes that already look like an HRESULT (zero, or the top
// bit set when read as signed) pass unchanged.
std::uint32_t hresult_from_win32(std::uint32_t code);

// "{text} (0x{HRESULT, 8 upper-case hex digits})", or the bare "0x…" code when the
// system has no text. Trailing white space of the text is removed.
std::string format_hresult_error(std::string_view system_text, std::uint32_t hresult);

// "{text} (os error {code})" for a failed file operation.
std::string format_os_error(std::string_view system_text, std::uint32_t code);

// The system's message for a Win32 error code or an HRESULT, as UTF-8, trailing
// white space removed; empty when the system has none. Platform file.
std::string system_message(std::uint32_t code);

// The message that a loaded module's own message table holds for code
// (FormatMessageW with FORMAT_MESSAGE_FROM_HMODULE), as UTF-8, trailing white
// space removed; empty when the module is not loaded or has no text for it.
// Platform file.
std::string module_message(std::string_view module, std::uint32_t code);

// A failed Windows call whose GetLastError() was code.
std::string win32_error_text(std::uint32_t code);
// A failed WinHTTP call whose GetLastError() was code: WinHTTP's own codes have
// their texts in winhttp.dll, not in the system's table; the others are
// written as win32_error_text writes them.
std::string http_error_text(std::uint32_t code);
// A failed Windows call that returned an HRESULT.
std::string hresult_error_text(std::uint32_t hresult);
// A failed file operation with Win32 error code (Rust-style "os error" form).
std::string os_error_text(std::uint32_t code);

}  // namespace common
