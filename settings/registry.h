#pragma once
// The few registry calls autostart needs, under HKEY_CURRENT_USER. Platform file;
// every function answers the system's status (0 for success).

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace settings {

// An open HKEY.
using RegistryKey = void*;

// The Windows access rights of the same names.
inline constexpr std::uint32_t KEY_QUERY_VALUE_ACCESS = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE_ACCESS = 0x0002;

std::uint32_t open_current_user_key(const common::WideText& subkey, std::uint32_t access, RegistryKey& key);
void close_key(RegistryKey key);

// Asks for the value's size only: whether it exists, whatever its type.
std::uint32_t query_value_size(RegistryKey key, const common::WideText& name);
// REG_SZ whose data is exactly these units (the caller includes the NUL),
// 2 bytes per unit.
std::uint32_t set_string_value(RegistryKey key, const common::WideText& name, std::u16string_view data);
std::uint32_t delete_value(RegistryKey key, const common::WideText& name);

}  // namespace settings
