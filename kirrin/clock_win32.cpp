#include <windows.h>

#include <algorithm>
#include <array>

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
    std::array<HANDLE, MAX_WATCHED> watched{};                            // not ours
    DWORD watching = 0;
};

bool also_wake_for(Waiter& waiter, void* event) {
    if (waiter.watching == waiter.watched.size()) return false;
    waiter.watched[waiter.watching++] = static_cast<HANDLE>(event);
    return true;
}

void stop_waking_for(Waiter& waiter, void* event) {
    const auto begin = waiter.watched.begin();
    const auto end = std::remove(begin, begin + waiter.watching, static_cast<HANDLE>(event));
    waiter.watching = static_cast<DWORD>(end - begin);
}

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
    std::array<HANDLE, MAX_WATCHED + 2> handles{};
    handles[0] = waiter.wakeup.get();
    std::copy_n(waiter.watched.begin(), waiter.watching, handles.begin() + 1);
    DWORD count = 1 + waiter.watching;
    handles[count] = waiter.timer.get();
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
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles.data(), timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (timed && woke != WAIT_OBJECT_0 + count - 1) CancelWaitableTimer(waiter.timer.get());
    if (woke == WAIT_OBJECT_0) return WakeReason::wakeup;
    if (woke > WAIT_OBJECT_0 && woke <= WAIT_OBJECT_0 + waiter.watching) return WakeReason::watched;
    if (woke == WAIT_OBJECT_0 + count) return WakeReason::message;
    return WakeReason::deadline;
}

}  // namespace kirrin
