#pragma once
// The pet's one way out when it cannot go on (a thread that cannot start, a
// window that cannot be made, the root clip gone): status 101 at once, without
// running destructors under the other threads.

#include <string_view>

namespace kirrin {

[[noreturn]] void fatal_exit();

// The text on standard error first.
[[noreturn]] void fatal_exit(std::string_view text);

}  // namespace kirrin
