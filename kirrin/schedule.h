#pragma once
// The frame schedule: when the next frame is due, what a shown frame records,
// and when the sensors are next due to be read.

#include <chrono>
#include <cstdint>

#include "kirrin/clock.h"
#include "kirrin/state.h"

namespace kirrin {

inline constexpr std::chrono::milliseconds SENSOR_PERIOD{500};

// How often a still clip that holds (see holding_still) is started again, which
// reads its file: a clip replaced while it holds is seen within this time (give
// or take half a sensor period, when the sensors are polled: it goes with a poll).
inline constexpr std::chrono::seconds STILL_RECHECK{1};

// 100 ns, the unit of timestamps and frame intervals.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, TICKS_PER_SECOND>>;

// When the frame after the last one shown is due: a clip's first frame at once
// (the clip's own clock starts with it), every later one at its timestamp's
// distance from the first on the clip's clock; a still clip that holds, after
// STILL_RECHECK or its own interval, whichever is longer, at the sensor poll
// nearest to that time while the sensors are polled.
Instant next_frame_due(const PetState& state);
bool frame_due(const PetState& state, Instant t);

// Records that the frame with timestamp pts went on screen at t.
void frame_shown(PetState& state, std::int64_t pts, Instant t);

// When the sensors are next due to be read: every SENSOR_PERIOD, never during a
// drag, and not by itself while a poll would read none (sensors_polled).
Instant next_poll_due(const PetState& state, bool dragging);

}  // namespace kirrin
