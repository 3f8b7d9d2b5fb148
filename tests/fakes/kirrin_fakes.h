#pragma once
// Controls for the fakes of the pet's desktop and clock seams.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kirrin/clock.h"
#include "kirrin/desktop.h"
#include "kirrin/place.h"

namespace fakes {

struct Desktop {
    std::optional<kirrin::Rect> window;  // absent: GetWindowRect fails
    std::int32_t screen_width = 1920;
    std::vector<std::pair<std::int32_t, std::int32_t>> moves;  // every move_window(x, y)
};

inline Desktop desktop;

struct Sensors {
    bool trae = false;
    bool fullscreen = false;
    int trae_reads = 0;
    int fullscreen_reads = 0;
};

inline Sensors sensors;

// The remembered place under HKCU\Software\Kirrin, and the monitors.
struct PlaceStore {
    std::optional<kirrin::Point> saved;
    bool write_fails = false;
    std::vector<kirrin::Point> writes;  // every write attempt
    std::vector<kirrin::Rect> monitors{{0, 0, 1920, 1080}};
};

inline PlaceStore place;

// The value DeclinedUpdate under HKCU\Software\Kirrin.
inline std::optional<std::string> declined_update;
inline kirrin::Instant clock_now{};

inline void advance_clock(std::chrono::nanoseconds by) { clock_now += by; }

}  // namespace fakes
