#pragma once
// The pet's behaviour configuration (mappings.json) and its action state machine.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "common/text.h"
#include "kirrin/clock.h"
#include "kirrin/desktop.h"
#include "kirrin/video.h"

namespace kirrin {

struct ActionDef {
    std::string file;
    bool loop = false;
    std::optional<std::string> next;
    std::optional<std::string> walk;
    std::optional<double> fps;
};

struct EventDef {
    std::string type;
    std::optional<std::uint32_t> count;
};

struct Rule {
    std::string event;
    std::string edge;
    std::string from;
    std::string play;
};

struct Mappings {
    std::string root_action;
    std::optional<double> fps;
    std::unordered_map<std::string, ActionDef> actions;
    std::unordered_map<std::string, EventDef> events;
    std::vector<Rule> rules;
};

struct EventEdge {
    std::string event;
    std::string edge;
};

inline constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
inline constexpr double DEFAULT_FPS = 24.0;
inline constexpr std::int32_t WINDOW_SIZE = 210;

// The executable's directory, or the empty path so that joining yields the bare name.
std::filesystem::path exe_dir();
// The entry next to the executable when there is one, otherwise name unchanged.
std::filesystem::path resolve_file(const std::filesystem::path& name);
// assets/<file>_hevc.h265, resolved.
std::filesystem::path action_video_path(std::string_view file);

common::Result<Mappings> load_mappings();
// The same from a given file.
common::Result<Mappings> load_mappings_from(const std::filesystem::path& path);
// The parse step alone; display_path names the file inside the message.
common::Result<Mappings> parse_mappings(std::string_view text, std::string_view display_path);

struct PetState {
    Mappings mappings;
    std::string current;
    std::optional<Decoder> decoder;
    Instant last_poll;
    Instant clip_clock;
    std::unordered_map<std::string, common::WideText> clip_paths;
    std::unordered_map<std::string, bool> sensor_last;
    WindowHandle hwnd = nullptr;
    DeviceContext mem_dc = nullptr;
    std::uint8_t* dib_bits = nullptr;
    double walk_carry = 0.0;
    std::int64_t next_pts = 0;
    std::int64_t base_pts = -1;
    std::int64_t frame_interval = 0;
    std::uint32_t pic_width = 0;
    std::uint32_t pic_height = 0;
    std::uint32_t repeat_count = 0;
    bool auto_mode = true;
};

// A 64-bit float to a signed 64-bit integer: truncated toward zero, saturating
// at the limits, NaN giving 0.
std::int64_t saturating_i64(double value);

double fps_for(const Mappings& mappings, std::string_view name);

// Ticks per frame at a rate. A rate that is not a finite positive number plays
// at the default 24; the result is kept within [1 tick, 1 hour] so that the
// schedule and walking never see a zero, negative or overflowing interval.
std::int64_t frame_interval_for(double fps);

void switch_action(PetState& state, const std::string& name);
std::string pick_next(PetState& state);
std::optional<std::string> find_rule(const Mappings& mappings, std::string_view current,
                                     const std::vector<EventEdge>& edges);
std::string resolve_play(const PetState& state, const std::string& play);

// The frames of a walking clip, at rate fps, during which the window moves (both
// included); nothing for a walk value that is neither "left" nor "right".
struct WalkFrames {
    std::int64_t first, last;
};
std::optional<WalkFrames> walk_frames(std::string_view walk, double fps);

// Walking: moves the window of a walking action for the frame with timestamp pts.
// A screen narrower than the window pins the window's left edge at 0.
void apply_walk_motion(PetState& state, std::int64_t pts);

// A control request's outcome: the started action's name, or the refusal text.
using TriggerResult = common::Result<std::string>;

// Serves one control request (a short control event name such as "deepthink").
// Every request, granted or refused, ends automatic mode.
TriggerResult api_trigger(PetState& state, std::string_view name);

}  // namespace kirrin
