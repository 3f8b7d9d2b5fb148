#pragma once
// The monotonic clock of the frame schedule and the sensor poll; the host tests
// drive a fake one. Platform file: clock_win32.cpp.

#include <chrono>

namespace kirrin {

using Instant = std::chrono::steady_clock::time_point;

Instant now();

}  // namespace kirrin
