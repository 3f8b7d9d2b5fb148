#pragma once
// The remembered place: where the user last left the pet is where it appears
// next time, per user, provided that place is still on a monitor. It is
// written when a drag ends and when the pet quits, never every frame.

#include <cstdint>
#include <optional>

#include "kirrin/desktop.h"

namespace kirrin {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// The default place: 60 px from the right edge and 80 px from the bottom edge
// of the primary screen.
Point default_position(std::int32_t screen_width, std::int32_t screen_height);

// The remembered place when the window would be on a monitor there, otherwise
// the default place.
Point start_position(std::int32_t screen_width, std::int32_t screen_height);

// What has been written this run, so that an unchanged place is not written again.
struct PlaceMemory {
    std::optional<Point> written;
};

// Stores the window's current top-left corner; a window whose rectangle the
// system refuses is not stored.
void remember_place(PlaceMemory& memory, WindowHandle window);

// Platform (place_win32.cpp): the values under HKCU\Software\Kirrin, and the monitors.

std::optional<Point> read_saved_place();
// Whether the system stored it.
bool write_saved_place(Point place);
// MonitorFromRect with MONITOR_DEFAULTTONULL finds a monitor.
bool on_a_monitor(const Rect& rect);

}  // namespace kirrin
