#include "kirrin/state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kirrin/compose.h"
#include "kirrin/fatal.h"

namespace kirrin {
namespace {

constexpr std::int64_t MAX_FRAME_INTERVAL = 3600 * TICKS_PER_SECOND;

}  // namespace

std::int64_t saturating_i64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int64_t frame_interval_for(double fps) {
    if (!std::isfinite(fps) || fps <= 0.0) fps = DEFAULT_FPS;
    const std::int64_t interval = saturating_i64(static_cast<double>(TICKS_PER_SECOND) / fps);
    if (interval < 1) return 1;
    if (interval > MAX_FRAME_INTERVAL) return MAX_FRAME_INTERVAL;
    return interval;
}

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
    common::Result<Decoder> opened = open_reader(path->second);
    if (!opened) {
        if (is_root) fatal_exit("无法打开基准视频：" + opened.error());
        switch_action(state, std::string(root));
        return;
    }
    state.frame_interval = frame_interval_for(fps_for(state.mappings, name));
    state.decoder = std::move(opened).value();
    state.pic_width = 0;
    state.pic_height = 0;
    state.current = name;
    state.walk_carry = 0.0;
    state.base_pts = -1;
    state.clip_clock = now();
}

std::optional<DecodedFrame> read_frame(PetState& state) {
    std::size_t switches_without_picture = 0;
    for (;;) {
        if (std::optional<DecodedFrame> frame = next_picture(*state.decoder, state.frame_interval)) {
            if (state.pic_width == 0) {
                state.pic_width = frame->width;
                state.pic_height = frame->height;
            }
            return frame;
        }
        // End of clip. A chain of clips that yields nothing must not hold the main
        // loop: after visiting more clips than there are actions, give up for now.
        if (++switches_without_picture > state.mappings.actions.size() + 1) return std::nullopt;
        switch_action(state, pick_next(state));
    }
}

std::string pick_next(PetState& state) {
    const Mappings& m = state.mappings;
    const auto action = m.actions.find(state.current);
    if (action == m.actions.end()) return m.root_action;
    if (!action->second.loop) return action->second.next.value_or(m.root_action);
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
    if (const auto play = find_rule(m, state.current, edges)) return resolve_play(state, *play);
    return state.current;
}

std::optional<std::string> find_rule(const Mappings& mappings, std::string_view current,
                                     const std::vector<EventEdge>& edges) {
    for (const Rule& rule : mappings.rules) {
        if (rule.from != "*" && rule.from != current) continue;
        for (const EventEdge& edge : edges) {
            if (edge.event == rule.event && edge.edge == rule.edge) return rule.play;
        }
    }
    return std::nullopt;
}

std::string resolve_play(const PetState& state, const std::string& play) {
    if (play != "go_left_or_right") return play;
    const Rect rect = window_rect(state.hwnd).value_or(Rect{});
    const std::int64_t free_right =
        static_cast<std::int64_t>(primary_screen_width()) - rect.right;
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
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

void apply_walk_motion(PetState& state, std::int64_t pts) {
    const auto action = state.mappings.actions.find(state.current);
    if (action == state.mappings.actions.end() || !action->second.walk) return;
    const std::string& walk = *action->second.walk;
    if (walk != "left" && walk != "right") return;
    if (state.frame_interval <= 0) return;  // no rate to walk at

    const double direction = walk == "left" ? -1.0 : 1.0;
    const WalkWindow window = walk == "left" ? WALK_LEFT_FRAMES : WALK_RIGHT_FRAMES;
    const std::int64_t frame = (pts - state.base_pts) / state.frame_interval;
    const double fps = static_cast<double>(TICKS_PER_SECOND) / static_cast<double>(state.frame_interval);
    const double scale = fps / WALK_REFERENCE_FPS;
    if (frame < saturating_i64(window.first * scale) || frame > saturating_i64(window.last * scale)) {
        return;
    }

    const double carry = state.walk_carry + direction * WALK_SPEED / fps;
    const std::int32_t step = saturating_i32(carry);
    state.walk_carry = carry;
    if (step == 0) return;
    state.walk_carry = carry - step;

    const Rect rect = window_rect(state.hwnd).value_or(Rect{});
    const std::int64_t rightmost =
        std::max<std::int64_t>(0, std::int64_t{primary_screen_width()} - std::int64_t{WINDOW_SIZE});
    const std::int64_t x = std::clamp<std::int64_t>(std::int64_t{rect.left} + step, 0, rightmost);
    move_window(state.hwnd, static_cast<std::int32_t>(x), rect.top);
}

namespace {

struct ControlEvent {
    std::string_view name;
    std::string_view action;
};

constexpr ControlEvent CONTROL_EVENTS[] = {
    {"goleft", "go_left"},         {"goright", "go_right"},       {"startwork", "start_work"},
    {"endwork", "end_work"},       {"startwatch", "start_watch"}, {"endwatch", "end_watch"},
    {"deepthink", "deep_think"},
};

}  // namespace

TriggerResult api_trigger(PetState& state, std::string_view name) {
    state.auto_mode = false;
    const ControlEvent* event = nullptr;
    for (const ControlEvent& e : CONTROL_EVENTS) {
        if (e.name == name) event = &e;
    }
    if (event == nullptr) return common::err("未知事件：" + std::string(name));
    const std::string action(event->action);
    const Mappings& m = state.mappings;
    if (m.actions.find(action) == m.actions.end()) {
        return common::err("mappings.json 未定义动作：" + action);
    }
    if (const auto playing = m.actions.find(state.current);
        playing != m.actions.end() && !playing->second.loop) {
        return common::err("当前动作「" + state.current + "」尚未播完");
    }
    const bool walking = action == "go_left" || action == "go_right";
    std::string required = m.root_action;
    for (const Rule& rule : m.rules) {
        if (rule.play == action || (walking && rule.play == "go_left_or_right")) {
            required = rule.from;
            break;
        }
    }
    if (required != "*" && required != state.current) {
        return common::err("当前动作「" + state.current + "」不允许 " + std::string(name) + "（需处于「" +
                           required + "」）");
    }
    switch_action(state, action);
    return action;
}

}  // namespace kirrin
