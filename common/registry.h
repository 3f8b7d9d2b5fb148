#pragma once
// The few registry calls autostart needs, under HKEY_CURRENT_USER. Platform file;
// a failed call answers the system's status.

#include <cstdint>
#include <string_view>

#include "common/owner.h"
#include "common/result.h"
#include "common/syserr.h"
#include "common/text.h"

namespace common {

// An open HKEY.
using NativeKey = void*;

// The Windows access rights of the same names.
inline constexpr std::uint32_t KEY_QUERY_VALUE_ACCESS = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE_ACCESS = 0x0002;

void close_key(NativeKey key);

struct RegistryKeyTraits {
    using Native = NativeKey;
    static Native none() { return nullptr; }
    static bool close(Native key) {
        close_key(key);
        return true;
    }
};
using RegistryKey = common::Owner<RegistryKeyTraits>;

common::Result<RegistryKey, std::uint32_t> open_current_user_key(const common::WideText& subkey, std::uint32_t access);

// Asks for the value's size only: whether it exists, whatever its type.
common::SystemStatus query_value_size(NativeKey key, const common::WideText& name);
// REG_SZ whose data is exactly these units (the caller includes the NUL),
// 2 bytes per unit.
common::SystemStatus set_string_value(NativeKey key, const common::WideText& name, std::u16string_view data);
common::SystemStatus delete_value(NativeKey key, const common::WideText& name);

}  // namespace common
