#include "kirrin/state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "kirrin/compose.h"
#include "kirrin/control.h"
#include "kirrin/fatal.h"

namespace kirrin {
namespace {

constexpr std::int64_t MAX_FRAME_INTERVAL = 3600 * TICKS_PER_SECOND;

}  // namespace

std::int64_t saturating_i64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The largest 64-bit integer has no exact double, so the comparison uses 2^63 itself. Casting
    // a value at or beyond it would be undefined behaviour.
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int64_t frame_interval_for(double fps) {
    if (!std::isfinite(fps) || fps <= 0.0) fps = DEFAULT_FPS;
    // For example, 24 fps gives 416666 ticks, 20,000,000 fps gives 0 and is raised to 1, and
    // 0.0001 fps gives 100,000,000,000 and is cut to 36,000,000,000.
    const std::int64_t interval = saturating_i64(static_cast<double>(TICKS_PER_SECOND) / fps);
    if (interval < 1) return 1;
    if (interval > MAX_FRAME_INTERVAL) return MAX_FRAME_INTERVAL;
    return interval;
}

namespace {

// The three entries describe the same bytes and must go together; a picture left behind would be
// shown for a file it did not come from.
void forget_clip(PetState& state, const std::string& name) {
    state.clip_digests.erase(name);
    state.first_pictures.erase(name);
    state.still_clips.erase(name);
}

// The action's clip, read from its file on every start: a clip replaced or
// mended while the pet runs plays as it is now, and one that is gone is
// noticed. What was decoded of the same bytes before (its first picture,
// whether it is one picture) is kept; of other bytes, forgotten. No decoder
// (nothing) when the kept picture is all the clip has.
common::Result<std::optional<Decoder>> open_clip(PetState& state, const std::string& name,
                                                 const common::WideText& path) {
    common::Result<std::string> bytes = read_clip(path);
    if (!bytes) {
        forget_clip(state, name);
        return common::err(bytes.error());
    }
    const std::size_t digest = stream_digest(*bytes);
    if (const auto known = state.clip_digests.find(name);
        known == state.clip_digests.end() || known->second != digest) {
        forget_clip(state, name);
        // Noted before decoding, so that whatever is cached later for this name belongs to these
        // bytes.
        state.clip_digests[name] = digest;
    }
    if (state.first_pictures.count(name) != 0 && state.still_clips.count(name) != 0) return std::optional<Decoder>();
    common::Result<Decoder> opened = open_decoder(std::move(bytes).value());
    if (!opened) {
        forget_clip(state, name);
        return common::err(opened.error());
    }
    return std::optional<Decoder>(std::move(opened).value());
}

// Needs a decoder in place. An empty result means that no further picture came, whether during the
// skipping or after it.
Picture next_of_clip(PetState& state) {
    // A fresh decoder starts at the beginning of the clip, so a first picture already shown from
    // the cache has to be decoded once more and dropped.
    for (; state.skip_pictures > 0; --state.skip_pictures) {
        if (!next_picture(*state.decoder, state.frame_interval)) return nullptr;
    }
    std::optional<DecodedFrame> next = next_picture(*state.decoder, state.frame_interval);
    if (!next) {
        // With one frame counted and the first picture kept, the next start of the same bytes can
        // do without a decoder.
        if (state.decoder->frames == 1 && state.first_pictures.count(state.current) != 0) {
            state.still_clips.insert(state.current);
        }
        return nullptr;
    }
    return std::make_shared<const DecodedFrame>(std::move(*next));
}

}  // namespace

void switch_action(PetState& state, const std::string& name) {
    const std::string& root = state.mappings.root_action;
    const bool is_root = name == root;
    if (!is_root) state.repeat_count = 0;

    const auto path = state.clip_paths.find(name);
    if (path == state.clip_paths.end()) {
        if (is_root) fatal_exit("映射表缺少 root 动作的路径：" + name);
        switch_action(state, std::string(root));
        return;
    }
    // The clip being left is done with: its decoder goes before the next one is
    // made, so that a switch never holds two.
    state.decoder.reset();
    state.ahead = nullptr;
    common::Result<std::optional<Decoder>> opened = open_clip(state, name, path->second);
    if (!opened && !is_root) {
        switch_action(state, std::string(root));
        return;
    }
    // A root clip that is gone for a moment (deleted or renamed by a sync tool, a
    // copy over the folder) is like one that gives no picture: the root starts
    // with nothing to decode, and the stall looks at its file again.
    // No decoder either for a still clip: its one picture is all there is to show.
    state.decoder = opened ? std::move(opened).value() : std::nullopt;
    state.frame_interval = frame_interval_for(fps_for(state.mappings, name));
    state.clip_ended = !state.decoder;
    state.skip_pictures = 0;
    if (const auto first = state.first_pictures.find(name); first != state.first_pictures.end()) {
        std::optional<DecodedFrame> restored = restore_picture(first->second);
        if (!restored) {
            // Decoded as if it had never been kept (a still clip has no decoder yet).
            forget_clip(state, name);
            switch_action(state, name);
            return;
        }
        state.ahead = std::make_shared<const DecodedFrame>(std::move(*restored));
        state.skip_pictures = 1;
    }
    state.pic_width = 0;
    state.pic_height = 0;
    state.current = name;
    state.walk_carry = 0.0;
    state.base_pts = -1;
    state.clip_clock = now();
}

void decode_ahead(PetState& state) {
    if (state.ahead || state.clip_ended || !state.decoder) return;
    state.ahead = next_of_clip(state);
    // Remembering the end keeps read_frame from asking the exhausted decoder again.
    state.clip_ended = !state.ahead;
}

void prime_clips(PetState& state) {
    for (const auto& [name, path] : state.clip_paths) {
        if (state.first_pictures.count(name) != 0) continue;
        common::Result<std::optional<Decoder>> opened = open_clip(state, name, path);
        if (!opened || !opened->has_value()) continue;
        Decoder& decoder = **opened;
        const std::int64_t interval = frame_interval_for(fps_for(state.mappings, name));
        if (std::optional<DecodedFrame> first = next_picture(decoder, interval)) {
            state.first_pictures.emplace(name, keep_picture(*first));
            if (!next_picture(decoder, interval)) state.still_clips.insert(name);
        }
    }
}

bool holding_still(const PetState& state) {
    if (!state.clip_ended || state.ahead || state.still_clips.count(state.current) == 0) return false;
    const Mappings& m = state.mappings;
    const auto action = m.actions.find(state.current);
    if (action == m.actions.end() || !action->second.loop || action->second.walk) return false;
    // Outside the root, or with automatic mode off, pick_next returns a looping action unchanged
    // without counting. On the root in automatic mode a stand_repeat event needs the passes to go
    // on, so the clip may not hold.
    if (state.current != m.root_action || !state.auto_mode) return true;
    return std::none_of(m.events.begin(), m.events.end(),
                        [](const auto& event) { return event.second.type == "stand_repeat"; });
}

Picture read_frame(PetState& state) {
    std::size_t switches_without_picture = 0;
    for (;;) {
        Picture frame = std::exchange(state.ahead, nullptr);
        if (!frame && !state.clip_ended) frame = next_of_clip(state);
        if (frame) {
            if (state.pic_width == 0) {  // the clip's first picture
                state.pic_width = frame->width;
                state.pic_height = frame->height;
                if (state.first_pictures.count(state.current) == 0) {
                    state.first_pictures.emplace(state.current, keep_picture(*frame));
                }
            }
            return frame;
        }
        // End of clip. A chain of clips that yields nothing must not hold the main
        // loop: after visiting more clips than there are actions, give up for now.
        if (++switches_without_picture > state.mappings.actions.size() + 1) return nullptr;
        switch_action(state, pick_next(state));
    }
}

std::string pick_next(PetState& state) {
    const Mappings& m = state.mappings;
    const auto action = m.actions.find(state.current);
    if (action == m.actions.end()) return m.root_action;
    if (!action->second.loop) {
        state.cause = {CauseType::clip_end, state.current};
        if (!state.auto_mode && state.touch_return) return *std::exchange(state.touch_return, std::nullopt);
        return action->second.next.value_or(m.root_action);
    }
    if (state.current != m.root_action || !state.auto_mode) return state.current;

    ++state.repeat_count;
    std::vector<EventEdge> edges;
    for (const auto& [event_name, event] : m.events) {
        if (event.type == "stand_repeat" &&
            event.count.value_or(std::numeric_limits<std::uint32_t>::max()) <= state.repeat_count) {
            edges.push_back({event_name, "rising"});
        }
    }
    if (edges.empty()) return state.current;
    state.repeat_count = 0;
    if (const auto match = match_rule(m, state.current, edges)) return play_rule(state, *match);
    return state.current;
}

std::optional<RuleMatch> match_rule(const Mappings& mappings, std::string_view current,
                                    const std::vector<EventEdge>& edges) {
    for (const Rule& rule : mappings.rules) {
        if (rule.from != "*" && rule.from != current) continue;
        for (const EventEdge& edge : edges) {
            if (edge.event == rule.event && edge.edge == rule.edge) return RuleMatch{rule.play, rule.event};
        }
    }
    return std::nullopt;
}

std::string play_rule(PetState& state, const RuleMatch& match) {
    state.cause = {CauseType::rule, match.event};
    return resolve_play(state, match.play);
}

std::string resolve_play(const PetState& state, const std::string& play) {
    if (play != "go_left_or_right") return play;
    const Rect rect = window_rect(state.hwnd).value_or(Rect{});
    const std::int64_t free_right = static_cast<std::int64_t>(primary_screen_width()) - rect.right;
    // Walks toward the side with more room. On a 1920-pixel screen a window from 1000 to 1200 has
    // 720 free on the right and 1000 on the left, so it goes left. A tie goes right, as does a
    // window whose rectangle is unavailable.
    return free_right < rect.left ? "go_left" : "go_right";
}

namespace {

constexpr double WALK_SPEED = 80.0;  // pixels per second
constexpr double WALK_REFERENCE_FPS = 24.0;

struct WalkWindow {
    double first, last;  // frame numbers at the reference rate, both included
};

// The frames of the walking clips in which the character's feet move.
constexpr WalkWindow WALK_LEFT_FRAMES{20, 115};
constexpr WalkWindow WALK_RIGHT_FRAMES{16, 112};

std::int32_t saturating_i32(double value) {
    // NaN would pass through the clamp unchanged, and casting it is undefined. Both limits fit a
    // double exactly, so the clamped value always fits the result.
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

std::optional<WalkFrames> walk_frames(std::string_view walk, double fps) {
    if (walk != "left" && walk != "right") return std::nullopt;
    const WalkWindow window = walk == "left" ? WALK_LEFT_FRAMES : WALK_RIGHT_FRAMES;
    // Scales the window to the clip's rate so that it covers the same stretch of time: at 12 fps
    // the left walk's 20 to 115 becomes 10 to 57, with 57.5 truncated.
    const double scale = fps / WALK_REFERENCE_FPS;
    return WalkFrames{saturating_i64(window.first * scale), saturating_i64(window.last * scale)};
}

void apply_walk_motion(PetState& state, std::int64_t pts) {
    const auto action = state.mappings.actions.find(state.current);
    if (action == state.mappings.actions.end() || !action->second.walk) return;
    const std::string& walk = *action->second.walk;
    if (walk != "left" && walk != "right") return;
    if (state.frame_interval <= 0) return;  // no rate to walk at

    const double direction = walk == "left" ? -1.0 : 1.0;
    const std::int64_t frame = (pts - state.base_pts) / state.frame_interval;
    const double fps = static_cast<double>(TICKS_PER_SECOND) / static_cast<double>(state.frame_interval);
    const WalkFrames window = *walk_frames(walk, fps);
    if (frame < window.first || frame > window.last) return;

    const double speed = WALK_SPEED * static_cast<double>(state.size_percent) / 100.0;
    const double carry = state.walk_carry + direction * speed / fps;
    const std::int32_t step = saturating_i32(carry);
    state.walk_carry = carry;
    if (step == 0) return;
    state.walk_carry = carry - step;

    const Rect rect = window_rect(state.hwnd).value_or(Rect{});
    const std::int64_t rightmost = std::max<std::int64_t>(0, std::int64_t{primary_screen_width()} -
                                                                 std::int64_t{state.side});
    const std::int64_t x = std::clamp<std::int64_t>(std::int64_t{rect.left} + step, 0, rightmost);
    move_window(state.hwnd, static_cast<std::int32_t>(x), rect.top);
}

TriggerResult api_trigger(PetState& state, std::string_view name) {
    state.auto_mode = false;
    state.cause = {CauseType::request, "/api/play/" + std::string(name)};
    TriggerResult result = check_trigger(state, name);
    if (result) {
        state.touch_return.reset();  // what the integrator asks for now is what the pet plays
        switch_action(state, result.value());
    }
    return result;
}

}  // namespace kirrin
