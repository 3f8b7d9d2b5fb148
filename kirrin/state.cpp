#include "kirrin/state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/json_record.h"
#include "common/path_text.h"
#include "kirrin/fatal.h"

namespace kirrin {
namespace {

constexpr std::int64_t MAX_FRAME_INTERVAL = 3600 * TICKS_PER_SECOND;


}  // namespace

std::filesystem::path exe_dir() { return common::exe_dir(std::filesystem::path()); }

std::filesystem::path resolve_file(const std::filesystem::path& name) {
    std::filesystem::path candidate = exe_dir() / name;
    if (common::entry_exists(candidate)) return candidate;
    return name;
}

std::filesystem::path action_video_path(std::string_view file) {
    return resolve_file(std::filesystem::path("assets") /
                        common::path_from_utf8(std::string(file) + "_hevc.h265"));
}

namespace json = common::json;

common::Result<void> read_into(json::Reader& r, ActionDef& a) {
    return json::read_record(r, "struct ActionDef",
                             {json::required("file", a.file), json::optional("loop", a.loop),
                              json::optional("next", a.next), json::optional("walk", a.walk),
                              json::optional("fps", a.fps)});
}

common::Result<void> read_into(json::Reader& r, EventDef& e) {
    return json::read_record(r, "struct EventDef",
                             {json::required("type", e.type), json::optional("count", e.count)});
}

common::Result<void> read_into(json::Reader& r, Rule& rule) {
    return json::read_record(r, "struct Rule",
                             {json::required("event", rule.event), json::required("edge", rule.edge),
                              json::required("from", rule.from), json::required("play", rule.play)});
}

common::Result<void> read_into(json::Reader& r, Mappings& m) {
    return json::read_record(r, "struct Mappings",
                             {json::required("root_action", m.root_action), json::optional("fps", m.fps),
                              json::required("actions", m.actions), json::optional("events", m.events),
                              json::optional("rules", m.rules)});
}

common::Result<Mappings> parse_mappings(std::string_view text, std::string_view display_path) {
    common::Result<Mappings> parsed = json::read_document<Mappings>(text);
    if (!parsed) return common::err("解析 " + std::string(display_path) + " 失败：" + parsed.error());
    return parsed;
}

common::Result<Mappings> load_mappings() {
    return load_mappings_from(resolve_file("mappings.json"));
}

common::Result<Mappings> load_mappings_from(const std::filesystem::path& path) {
    const std::string shown = common::path_text(path);
    common::Result<std::string> text = common::read_file(path);
    if (!text) return common::err("无法读取 " + shown + "：" + text.error());
    if (!common::is_valid_utf8(*text)) {
        return common::err("无法读取 " + shown + "：stream did not contain valid UTF-8");
    }
    return parse_mappings(*text, shown);
}

std::int64_t saturating_i64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

double fps_for(const Mappings& mappings, std::string_view name) {
    const auto action = mappings.actions.find(std::string(name));
    if (action != mappings.actions.end() && action->second.fps) return *action->second.fps;
    if (mappings.fps) return *mappings.fps;
    return DEFAULT_FPS;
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

std::int32_t saturating_i32(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

std::optional<WalkFrames> walk_frames(std::string_view walk, double fps) {
    if (walk != "left" && walk != "right") return std::nullopt;
    const WalkWindow window = walk == "left" ? WalkWindow{20, 115} : WalkWindow{16, 112};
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

    const double carry = state.walk_carry + direction * WALK_SPEED / fps;
    const std::int32_t step = saturating_i32(carry);
    state.walk_carry = carry;
    if (step == 0) return;
    state.walk_carry = carry - step;

    const Rect rect = window_rect(state.hwnd).value_or(Rect{});
    const std::int64_t rightmost = std::max<std::int64_t>(0, std::int64_t{primary_screen_width()} - WINDOW_SIZE);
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
