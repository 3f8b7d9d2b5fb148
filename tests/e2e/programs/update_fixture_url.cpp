// The test copies of the programs ask the loopback update server that the
// test names in KIRRIN_TEST_UPDATE_URL (the product has its URL built in).
// Linked before kirrin_common, this definition replaces common/update_server.cpp.

#include <windows.h>

#include <string>

#include "common/text.h"
#include "common/update_server.h"

namespace common {

std::string_view update_base_url() {
    static const std::string url = [] {
        wchar_t value[2048];
        const DWORD length = GetEnvironmentVariableW(L"KIRRIN_TEST_UPDATE_URL", value, 2048);
        if (length == 0 || length >= 2048) return std::string("http://kirrin-test-url-not-set.invalid");
        return utf16_to_utf8({reinterpret_cast<const char16_t*>(value), length});
    }();
    return url;
}

}  // namespace common
