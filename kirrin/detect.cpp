#include "kirrin/detect.h"
#include "kirrin/schedule.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "kirrin/sensors.h"

namespace kirrin {

bool is_trae_executable(std::u16string_view path) {
    const std::string text = common::utf16_to_utf8(path);
    const std::size_t slash = text.rfind('\\');
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    // Only T, R, A and E lower-case to the letters sought (no other character's
    // full lower-case mapping yields them), so ASCII case folding decides the
    // substring test exactly as the full Unicode mapping would.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name.find("trae") != std::string::npos;
}

bool covers_monitor(const Rect& window, const Rect& monitor) {
    return window.left <= monitor.left && window.top <= monitor.top && window.right >= monitor.right &&
           window.bottom >= monitor.bottom;
}

namespace {

bool is_sensor(std::string_view type) { return type == "trae_mouse_focus" || type == "fullscreen_active"; }

}  // namespace

bool sensors_polled(const PetState& state) {
    return state.auto_mode && std::any_of(state.mappings.events.begin(), state.mappings.events.end(),
                                          [](const auto& event) { return is_sensor(event.second.type); });
}

std::vector<EventEdge> read_sensors(PetState& state) {
    std::vector<std::pair<std::string, std::string>> events;
    events.reserve(state.mappings.events.size());
    for (const auto& [name, event] : state.mappings.events) events.emplace_back(name, event.type);

    std::vector<EventEdge> edges;
    for (const auto& [name, type] : events) {
        if (!is_sensor(type)) continue;
        const bool value = type == "trae_mouse_focus" ? trae_mouse_focus() : fullscreen_active();
        bool& last = state.sensor_last[name];  // a new entry reads as false: absent and false make the same edges
        const bool previous = last;
        last = value;
        if (value && !previous) edges.push_back({name, "rising"});
        if (!value && previous) edges.push_back({name, "falling"});
    }
    return edges;
}

void poll_events(PetState& state) {
    if (!state.auto_mode) return;
    const std::vector<EventEdge> edges = read_sensors(state);
    if (edges.empty()) return;
    if (const auto match = match_rule(state.mappings, state.current, edges)) {
        state.cause = {CauseType::rule, match->event};
        switch_action(state, resolve_play(state, match->play));
    }
}

void sensor_poll_step(PetState& state, bool dragging) {
    if (dragging) return;
    const Instant t = now();
    if (t - state.last_poll < SENSOR_PERIOD) return;
    state.last_poll = t;
    poll_events(state);
}

}  // namespace kirrin
