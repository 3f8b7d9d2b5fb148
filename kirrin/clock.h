#pragma once
// The monotonic clock of the frame schedule and the sensor poll, and the main
// thread's wait for whatever comes first: a deadline, a wake-up raised by
// another thread, or a window message. The host tests drive a fake clock.
// Platform file: clock_win32.cpp.

#include <chrono>
#include <cstddef>
#include <memory>

namespace kirrin {

using Instant = std::chrono::steady_clock::time_point;

Instant now();

// A high-resolution timer and a wake-up signal, owned together.
struct Waiter;

// Absent when the system gives no wake-up signal.
std::shared_ptr<Waiter> make_waiter();

// From any thread: ends the main thread's current wait, or its next one.
void raise_wakeup(Waiter& waiter);

// The wake-up's system event, for the system to raise itself (a listener's
// waiting connections, api::signal_waiting).
void* wakeup_signal(Waiter& waiter);

// An event of someone else's (a HANDLE on Windows) that also ends the wait
// until stop_waking_for: the watch over the user's choices, the update
// check's process. False, and nothing watched, past MAX_WATCHED of them.
inline constexpr std::size_t MAX_WATCHED = 4;
bool also_wake_for(Waiter& waiter, void* event);
void stop_waking_for(Waiter& waiter, void* event);

enum class WakeReason { deadline, wakeup, message, watched };

// Waits until deadline, a raised wake-up (taking it), the event given to
// events given to also_wake_for (not taken: their owners look) or input in the calling thread's
// message queue, whichever comes first. A past deadline returns at once.
WakeReason wait_until(Waiter& waiter, Instant deadline);

}  // namespace kirrin
