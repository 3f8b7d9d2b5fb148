#include <windows.h>

#include "common/user_key_win32.h"
#include "kirrin/update.h"

namespace kirrin {

std::optional<std::string> declined_update() {
    const common::UserKey key = common::open_user_key(KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    // A value of another type, or one too long for a version, is no declined version.
    return common::read_string_value(common::hkey_of(key), L"DeclinedUpdate", 255);
}

}  // namespace kirrin
