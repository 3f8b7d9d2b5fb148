#include "kirrin/schedule.h"

#include <algorithm>
#include <limits>

#include "kirrin/detect.h"

namespace kirrin {
namespace {

// Far enough to mean "not by itself", near enough that adding it to any clock
// reading stays inside the clock's range.
constexpr auto NEVER = std::chrono::hours(24 * 365 * 100);

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
    return a + b;
}

// A still clip's look rides on the sensor poll nearest to its time rather than
// costing a wake of its own: the first poll no earlier than half a period
// before it (the last poll itself when that was already so).
Instant on_a_poll(const PetState& state, Instant due) {
    const auto from = due - SENSOR_PERIOD / 2 - state.last_poll;
    if (from <= Instant::duration::zero()) return state.last_poll;
    const auto period = std::chrono::duration_cast<Instant::duration>(SENSOR_PERIOD);
    return state.last_poll + (from + period - Instant::duration(1)) / period * period;
}

}  // namespace

Instant next_frame_due(const PetState& state) {
    if (state.base_pts < 0) return Instant::min();
    std::int64_t ahead = std::max<std::int64_t>(0, state.next_pts - state.base_pts);
    const bool holding = holding_still(state);
    if (holding) ahead = std::max<std::int64_t>(ahead, Ticks(STILL_RECHECK).count());
    const auto limit = std::chrono::duration_cast<Ticks>(NEVER).count();
    const Instant due = state.clip_clock + std::chrono::duration_cast<Instant::duration>(Ticks(std::min(ahead, limit)));
    return holding && sensors_polled(state) ? on_a_poll(state, due) : due;
}

bool frame_due(const PetState& state, Instant t) { return t >= next_frame_due(state); }

void frame_shown(PetState& state, std::int64_t pts, Instant t) {
    if (state.base_pts < 0) {
        state.base_pts = pts;
        state.clip_clock = t;
    }
    state.next_pts = saturating_add(pts, state.frame_interval);
}

Instant next_poll_due(const PetState& state, bool dragging) {
    // A poll that would read nothing is worth no wake; a pass that comes for
    // something else still makes it.
    if (dragging || !sensors_polled(state)) return state.last_poll + NEVER;
    return state.last_poll + SENSOR_PERIOD;
}

}  // namespace kirrin
