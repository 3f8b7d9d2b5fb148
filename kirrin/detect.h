#pragma once
// The desktop sensors and the poll that turns their readings into rule edges:
// the two of the Trae IDE and full-screen programs, and those of the event
// types person_away, time_of_day and program_window (event_types.h).

#include <string_view>
#include <vector>

#include "kirrin/desktop.h"
#include "kirrin/state.h"

namespace kirrin {

// The decisions the sensors make, apart from the system calls.
// path: an executable's full path as the system gives it.
bool is_trae_executable(std::u16string_view path);
bool covers_monitor(const Rect& window, const Rect& monitor);

// Whether a poll reads anything: the sensors are read only in automatic mode,
// and only those bound to events whose settings work.
bool sensors_polled(const PetState& state);

// Reads the sensors bound to events into sensor_last: the edges since the
// last reading.
std::vector<EventEdge> read_sensors(PetState& state);

// Reads the sensors bound to events and fires at most one rule.
void poll_events(PetState& state);

// The main loop's sensor step: polls when no drag is in progress and at least
// 500 ms have passed since the last poll.
void sensor_poll_step(PetState& state, bool dragging);

}  // namespace kirrin
