#pragma once
// The remembered place: where the user last left the pet is where it appears
// next time, per user, kept whole on a monitor. It is written when a drag ends
// and when the pet quits, never every frame, as one registry value
// (HKCU\Software\Kirrin, "Place", REG_SZ "x,y": the window's top-left corner),
// so that a pet ended at any moment leaves the old place or the new one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kirrin/desktop.h"

namespace kirrin {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Monitor {
    Rect area;  // the whole monitor
    Rect work;  // without the taskbar and docked bars
};

// The default place: 60 px from the right edge and 80 px from the bottom edge
// of the primary screen, for a window of 210 px; both scale with its side.
Point default_position(std::int32_t screen_width, std::int32_t screen_height, std::uint32_t side = 210);

// "x,y" in decimal; parse_place takes exactly that, within 32 bits.
std::string place_text(Point place);
std::optional<Point> parse_place(std::string_view text);

// Where a window of that side whose top-left corner was left at saved goes:
// there, when it lies whole in some monitor's work area; otherwise moved the
// least distance into the work area of the monitor that holds most of it;
// nothing when no monitor holds any of it (the monitor is gone).
std::optional<Point> fit_on_monitors(Point saved, std::span<const Monitor> monitors, std::uint32_t side = 210);

// The remembered place, fitted on the monitors for a window of that side, or
// the default place. Places stored by earlier versions (PetX and PetY) are
// taken once and stored anew.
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

// The value "Place"; absent when there is none or it is not a short REG_SZ.
std::optional<std::string> read_place_text();
// PetX and PetY, both REG_DWORD, as versions before "Place" wrote them.
std::optional<Point> read_old_place();
// Sets "Place" in one call, then removes PetX and PetY; whether the system stored it.
bool write_place_text(std::string_view text);
std::vector<Monitor> monitors();

}  // namespace kirrin
