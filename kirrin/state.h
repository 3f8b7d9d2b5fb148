#pragma once
// The pet's action state machine: which clip plays, chaining clips, walking and
// the control requests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "common/text.h"
#include "kirrin/clock.h"
#include "kirrin/desktop.h"
#include "kirrin/kept_picture.h"
#include "kirrin/mappings.h"
#include "kirrin/video.h"

namespace kirrin {

struct EventEdge {
    std::string event;
    std::string edge;
};

// What last changed the playing action or automatic mode, so that a client of
// the control API can tell a change it asked for from the pet's own.
enum class CauseType { start, request, rule, clip_end, character };

struct Cause {
    CauseType type = CauseType::start;
    // request: its path; rule: the event whose edge fired it; clip_end: the
    // action whose clip ended; character: the id of the character the pet
    // switched to (whose root action then started); start: empty.
    std::string name;
    bool operator==(const Cause&) const = default;
};

inline constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;

// A decoded picture as the state module hands it on: shared, so that the one on
// screen stays with the loop (shown again, composed again at a new size)
// without a copy.
using Picture = std::shared_ptr<const DecodedFrame>;

struct PetState {
    Mappings mappings;
    std::string current;
    std::optional<Decoder> decoder;
    Instant last_poll;
    Instant clip_clock;
    std::unordered_map<std::string, common::WideText> clip_paths;
    std::unordered_map<std::string, bool> sensor_last;
    // By action: a digest of the clip's bytes and its first picture, so that
    // starting an action whose file is unchanged shows its first picture at once.
    std::unordered_map<std::string, std::size_t> clip_digests;
    std::unordered_map<std::string, KeptPicture> first_pictures;
    // Actions whose clip is that one picture: starting them again decodes nothing.
    std::unordered_set<std::string> still_clips;
    // The current clip's next picture, decoded ahead of its time; clip_ended
    // once the decoder has none left; pictures the decoder still has to pass
    // over (those already shown from first_pictures).
    Picture ahead;
    bool clip_ended = false;
    std::uint32_t skip_pictures = 0;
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
    // The window's size: its side in pixels and the percentage it is of today's
    // 210 (walking speed and the screen's edges scale with it).
    std::uint32_t side = 210;
    std::uint32_t size_percent = 100;
    Cause cause;
    // Driven from outside, what the pet goes back to when a touch's reaction
    // (its one-shot) ends, in place of the one-shot's next (touch.h).
    std::optional<std::string> touch_return;
};

// A 64-bit float to a signed 64-bit integer: truncated toward zero, saturating
// at the limits, NaN giving 0.
std::int64_t saturating_i64(double value);

// Ticks per frame at a rate. A rate that is not a finite positive number plays
// at the default 24; the result is kept within [1 tick, 1 hour] so that the
// schedule and walking never see a zero, negative or overflowing interval.
std::int64_t frame_interval_for(double fps);

void switch_action(PetState& state, const std::string& name);

// Decodes the current clip's next picture now, so that showing it when it is due
// costs only composing; never past the clip's end (which stays read_frame's).
void decode_ahead(PetState& state);

// Reads every action's clip and decodes its first picture into the caches;
// a clip that cannot be read or shown is left to the first switch to it.
void prime_clips(PetState& state);

// Whether the current clip is one picture that loops in place with nothing
// counting its passes (no walking, no stand_repeat event watching the root
// action in automatic mode): every further pass would show the same picture,
// so none is due until the clip is looked at again.
bool holding_still(const PetState& state);

// The next picture of the current clip; at the end of a clip the behaviour engine
// picks and opens the next one. Gives up (no frame) after more consecutive clip
// switches without a picture than there are actions.
Picture read_frame(PetState& state);
std::string pick_next(PetState& state);

// The first rule that fires: what it plays, and the event of the edge that fired it.
struct RuleMatch {
    std::string play;
    std::string event;
};
std::optional<RuleMatch> match_rule(const Mappings& mappings, std::string_view current,
                                    const std::vector<EventEdge>& edges);
std::string resolve_play(const PetState& state, const std::string& play);
// The action a matched rule plays, with the rule recorded as what changed it.
std::string play_rule(PetState& state, const RuleMatch& match);

// The frames of a walking clip, at rate fps, during which the window moves (both
// included); nothing for a walk value that is neither "left" nor "right".
struct WalkFrames {
    std::int64_t first, last;
};
std::optional<WalkFrames> walk_frames(std::string_view walk, double fps);

// Walking: moves the window of a walking action for the frame with timestamp pts,
// at a speed that scales with the window's size. A screen narrower than the
// window pins the window's left edge at 0.
void apply_walk_motion(PetState& state, std::int64_t pts);

// A control request's outcome: the started action's name, or the refusal text.
using TriggerResult = common::Result<std::string>;

// Serves one control request (a short control event name such as "deepthink").
// Every request, granted or refused, ends automatic mode.
TriggerResult api_trigger(PetState& state, std::string_view name);

}  // namespace kirrin
