#include "kirrin/server_reach.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "common/owner.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace kirrin {
namespace {

// Winsock for the length of one look-up.
struct WinsockTraits {
    using Native = bool;
    static Native none() { return false; }
    static bool close(Native) { return WSACleanup() == 0; }
};

struct AddressesTraits {
    using Native = ADDRINFOW*;
    static Native none() { return nullptr; }
    static bool close(Native list) {
        FreeAddrInfoW(list);
        return true;
    }
};

// What netsh writes for WinHTTP's default proxy begins with a size, a counter
// and the flags, of which 1 alone means a direct connection.
constexpr std::size_t FLAGS_OFFSET = 8;
constexpr std::uint32_t PROXY_TYPE_DIRECT = 1;

}  // namespace

bool proxy_configured() {
    std::array<std::uint8_t, 1024> settings{};
    DWORD size = static_cast<DWORD>(settings.size());
    const LSTATUS read = RegGetValueW(HKEY_LOCAL_MACHINE,
                                      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                                      L"WinHttpSettings", RRF_RT_REG_BINARY, nullptr, settings.data(), &size);
    if (read == ERROR_MORE_DATA) return true;  // longer than any direct setting: a proxy named in it
    if (read == ERROR_SUCCESS) {
        if (size < FLAGS_OFFSET + sizeof(std::uint32_t)) return true;  // unreadable: WinHTTP decides
        std::uint32_t flags = 0;
        std::memcpy(&flags, settings.data() + FLAGS_OFFSET, sizeof flags);
        if ((flags & ~PROXY_TYPE_DIRECT) != 0) return true;
    }
    // The environment's names are compared without case: HTTP_PROXY too.
    return GetEnvironmentVariableW(L"http_proxy", nullptr, 0) > 1;
}

bool name_resolves(const std::string& host) {
    WSADATA data{};
    const common::Owner<WinsockTraits> winsock(WSAStartup(MAKEWORD(2, 2), &data) == 0);
    if (!winsock) return false;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    common::Owner<AddressesTraits> addresses;
    const common::WideText name = common::wide(host);
    return GetAddrInfoW(common::wide_ptr(name), nullptr, &hints, &addresses.receive()) == 0 && addresses;
}

}  // namespace kirrin
