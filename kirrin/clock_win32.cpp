#include "kirrin/clock.h"

namespace kirrin {

// steady_clock is QueryPerformanceCounter with this runtime.
Instant now() { return std::chrono::steady_clock::now(); }

}  // namespace kirrin
