#pragma once
// Controls for the fake of the registry seam (common/registry.h).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"

namespace fakes {

struct RegistryValue {
    std::string type;  // "REG_SZ" for what set_string_value writes; tests may put others
    std::u16string data;
};

// HKEY_CURRENT_USER, one level of subkeys.
struct Registry {
    std::map<common::WideText, std::map<common::WideText, RegistryValue>> keys;
    std::uint32_t open_status = 0;           // non-zero: every open fails with it
    std::uint32_t set_status = 0;            // non-zero: every set fails with it
    std::uint32_t delete_status = 0;         // non-zero: every delete fails with it (the value stays)
    std::vector<std::uint32_t> opened_with;  // the access mask of every open attempt
    int open_keys = 0;                       // opened and not yet closed
    std::vector<std::string> calls;          // "open", "query", "set", "delete", "close" in order
};

inline Registry registry;

}  // namespace fakes
