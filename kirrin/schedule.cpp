#include "kirrin/schedule.h"

#include <algorithm>
#include <limits>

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

}  // namespace

Instant next_frame_due(const PetState& state) {
    if (state.base_pts < 0) return Instant::min();
    std::int64_t ahead = std::max<std::int64_t>(0, state.next_pts - state.base_pts);
    if (holding_still(state)) ahead = std::max<std::int64_t>(ahead, Ticks(STILL_RECHECK).count());
    const auto limit = std::chrono::duration_cast<Ticks>(NEVER).count();
    return state.clip_clock + std::chrono::duration_cast<Instant::duration>(Ticks(std::min(ahead, limit)));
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
    if (dragging) return state.last_poll + NEVER;
    return state.last_poll + SENSOR_PERIOD;
}

Instant next_wake(const PetState& state, bool dragging) {
    return std::min(next_frame_due(state), next_poll_due(state, dragging));
}

}  // namespace kirrin
