#include "common/syserr.h"

#include <cstdio>

#include "common/text.h"

namespace common {

std::uint32_t hresult_from_win32(std::uint32_t code) {
    // Read as signed, 5 is positive and becomes 0x80070005 below, while 0x80070005 is negative and
    // returns as it is, so converting twice is harmless.
    if (static_cast<std::int32_t>(code) <= 0) return code;
    return (code & 0x0000FFFFu) | (7u << 16) | 0x80000000u;  // FACILITY_WIN32
}

std::string format_hresult_error(std::string_view system_text, std::uint32_t hresult) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
    const std::string_view text = trim_end(system_text);
    if (text.empty()) return code;
    std::string out(text);
    out += " (";
    out += code;
    out += ')';
    return out;
}

std::string format_os_error(std::string_view system_text, std::uint32_t code) {
    std::string out(trim_end(system_text));
    out += " (os error ";
    out += std::to_string(code);
    out += ')';
    return out;
}

std::string win32_error_text(std::uint32_t code) {
    const std::uint32_t hr = hresult_from_win32(code);
    return format_hresult_error(system_message(hr), hr);
}

std::string http_error_text(std::uint32_t code) {
    // WINHTTP_ERROR_BASE and the range it reserves.
    constexpr std::uint32_t first = 12000, last = 12999;
    if (code >= first && code <= last) {
        const std::string text = module_message("winhttp.dll", code);
        if (!text.empty()) return format_hresult_error(text, hresult_from_win32(code));
    }
    return win32_error_text(code);
}

std::string hresult_error_text(std::uint32_t hresult) { return format_hresult_error(system_message(hresult), hresult); }

std::string os_error_text(std::uint32_t code) {
    std::string text = system_message(code);
    // format_os_error has no fallback of its own; without this, an unknown code would give only
    // the bracketed part.
    if (text.empty()) text = "OS Error " + std::to_string(code);
    return format_os_error(text, code);
}

}  // namespace common
