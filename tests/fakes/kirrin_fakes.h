#pragma once
// Controls for the fakes of the pet's desktop and clock seams.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kirrin/clock.h"
#include "kirrin/desktop.h"
#include "kirrin/place.h"
#include "kirrin/tray_update.h"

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
    // The executables of the window under the pointer and of the one in front.
    std::optional<std::u16string> pointer_program;
    std::optional<std::u16string> front_program;
    std::optional<std::chrono::milliseconds> without_input;
    int minutes = 12 * 60;  // the local time of day
    int pointer_reads = 0;
    int front_reads = 0;
    int input_reads = 0;
    int clock_reads = 0;
};

inline Sensors sensors;

// The remembered place under HKCU\Software\Kirrin, and the monitors.
struct PlaceStore {
    std::optional<std::string> text;         // the value "Place"
    std::optional<kirrin::Point> old_place;  // PetX and PetY
    bool write_fails = false;
    std::vector<std::string> writes;  // every write attempt
    std::vector<kirrin::Monitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
};

inline PlaceStore place;

// The choices under HKCU\Software\Kirrin, their watch, and the library folder.
struct Choices {
    std::optional<std::string> character;
    std::optional<std::uint32_t> size;
    bool write_fails = false;
    int pending_changes = 0;  // what the watch has yet to report
    std::filesystem::path library;
};

inline Choices choices;

// The value DeclinedUpdate under HKCU\Software\Kirrin.
inline std::optional<std::string> declined_update;

// The tray's update boxes: every box shown, and the user's answer to a new version's.
struct UpdateBoxes {
    std::vector<kirrin::UpdateBox> shown;
    bool update = false;
};

inline UpdateBoxes update_boxes;

// What the update check finds out about reaching its server.
struct Reach {
    bool proxy = false;
    bool resolves = true;
    std::vector<std::string> looked_up;  // every name asked for
};

inline Reach reach;
inline kirrin::Instant clock_now{};

inline void advance_clock(std::chrono::nanoseconds by) { clock_now += by; }

}  // namespace fakes
