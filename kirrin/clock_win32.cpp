#include <windows.h>

#include <algorithm>

#include "common/handle_win32.h"
#include "kirrin/clock.h"

namespace kirrin {

// steady_clock is QueryPerformanceCounter with this runtime.
Instant now() { return std::chrono::steady_clock::now(); }

namespace {

// A timer that does not round up to the 15.6 ms system tick (Windows 10 1803
// and later); older systems and Wine may refuse the flag.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

HANDLE make_timer() {
    if (const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS)) {
        return timer;
    }
    return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

}  // namespace

struct Waiter {
    common::Handle timer{make_timer()};
    common::Handle wakeup{CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // auto-reset
    HANDLE watched = nullptr;                                             // not ours
};

void also_wake_for(Waiter& waiter, void* event) { waiter.watched = static_cast<HANDLE>(event); }

std::shared_ptr<Waiter> make_waiter() {
    auto waiter = std::make_shared<Waiter>();
    if (!waiter->wakeup) return nullptr;
    return waiter;
}

void raise_wakeup(Waiter& waiter) { SetEvent(waiter.wakeup.get()); }

void* wakeup_signal(Waiter& waiter) { return waiter.wakeup.get(); }

WakeReason wait_until(Waiter& waiter, Instant deadline) {
    // A deadline already passed (Instant::min() among them: "at once") waits for
    // nothing; subtracting the clock from it could overflow.
    const Instant at = now();
    const auto left = deadline <= at ? Instant::duration::zero() : deadline - at;
    const std::int64_t ticks =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(left).count();
    // The wake-up first: it wins when both are signalled; the timer last, so
    // that it can be left out.
    HANDLE handles[3] = {waiter.wakeup.get(), waiter.watched, waiter.timer.get()};
    DWORD count = waiter.watched != nullptr ? 2 : 1;
    if (count == 1) handles[1] = waiter.timer.get();
    const DWORD watched_at = waiter.watched != nullptr ? WAIT_OBJECT_0 + 1 : WAIT_FAILED;
    DWORD timeout = 0;
    bool timed = false;
    if (ticks > 0) {
        LARGE_INTEGER due{};
        due.QuadPart = -ticks;  // relative, in 100 ns
        if (waiter.timer && SetWaitableTimer(waiter.timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
            ++count;
            timed = true;
            timeout = INFINITE;
        } else {
            // Without a timer: whole milliseconds, rounded up so as never to wake early.
            timeout = static_cast<DWORD>(std::min<std::int64_t>((ticks + 9'999) / 10'000, INFINITE - 1));
        }
    }
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (timed && woke != WAIT_OBJECT_0 + count - 1) CancelWaitableTimer(waiter.timer.get());
    if (woke == WAIT_OBJECT_0) return WakeReason::wakeup;
    if (woke == watched_at) return WakeReason::watched;
    if (woke == WAIT_OBJECT_0 + count) return WakeReason::message;
    return WakeReason::deadline;
}

}  // namespace kirrin
