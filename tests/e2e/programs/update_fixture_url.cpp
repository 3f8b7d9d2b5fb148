// The test copies of the programs ask the loopback update server that the
// test names in KIRRIN_TEST_UPDATE_URL, and take the publisher's keys from
// KIRRIN_TEST_UPDATE_PUBLIC_KEY (none when it is not set), where the product
// has both built in: the library kirrin_update_url_fixture, which these
// programs link in place of kirrin_update_url (common/update_server.cpp and
// common/update_key.cpp).

#include <windows.h>

#include <string>

#include "common/text.h"
#include "common/update_key.h"
#include "common/update_server.h"
#include "common/wide_win32.h"

namespace common {
namespace {

std::string environment(const wchar_t* name, std::string fallback) {
    wchar_t value[2048];
    const DWORD length = GetEnvironmentVariableW(name, value, 2048);
    if (length == 0 || length >= 2048) return fallback;
    return utf16_to_utf8(utf16_units(value, length));
}

}  // namespace

std::string_view update_base_url() {
    static const std::string url = environment(L"KIRRIN_TEST_UPDATE_URL", "http://kirrin-test-url-not-set.invalid");
    return url;
}

std::string_view update_public_keys() {
    static const std::string keys = environment(L"KIRRIN_TEST_UPDATE_PUBLIC_KEY", "");
    return keys;
}

}  // namespace common
