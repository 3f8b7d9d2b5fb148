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
// of the primary screen, for a window of 210 px; both scale with its side.
Point default_position(std::int32_t screen_width, std::int32_t screen_height, std::uint32_t side = 210);

// The remembered place when a window of that side would be on a monitor there,
// otherwise the default place.
Point start_position(std::int32_t screen_width, std::int32_t screen_height, std::uint32_t side = 210);

// Where a window of side old_side at top-left corner at goes when it becomes
// new_side: its feet stay, the middle of its bottom edge where it was.
Point resized_position(Point at, std::uint32_t old_side, std::uint32_t new_side);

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
