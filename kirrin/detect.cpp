#include "kirrin/detect.h"
#include "kirrin/schedule.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "kirrin/event_types.h"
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

// What one poll has read: each system reading at most once, and only when an
// event asks for it.
struct Readings {
    std::optional<std::optional<std::u16string>> pointer_program;
    std::optional<std::optional<std::u16string>> front_program;
    std::optional<std::optional<std::chrono::milliseconds>> without_input;
    std::optional<int> minutes;
};

template <class T, class Read>
const T& once(std::optional<T>& slot, Read read) {
    if (!slot) slot = read();
    return *slot;
}

// Whether the event is one the poll reads: a sensor type, with settings that work.
bool is_sensor(const EventDef& event) {
    const std::string_view type = event.type;
    if (type == TRAE_MOUSE_FOCUS || type == FULLSCREEN_ACTIVE) return true;
    if (type == PERSON_AWAY) return away_time(event).has_value();
    if (type == TIME_OF_DAY) return day_span(event).has_value();
    if (type == PROGRAM_WINDOW) return program_watch(event).has_value();
    return false;
}

bool read_sensor(const EventDef& event, Readings& r) {
    const std::string_view type = event.type;
    if (type == TRAE_MOUSE_FOCUS) return trae_mouse_focus();  // once per such event, as ever
    if (type == FULLSCREEN_ACTIVE) return fullscreen_active();
    if (type == PERSON_AWAY) {
        const auto& idle = once(r.without_input, time_without_input);
        return idle && *idle >= *away_time(event);
    }
    if (type == TIME_OF_DAY) return within(*day_span(event), once(r.minutes, local_minutes));
    const ProgramWatch watch = *program_watch(event);
    const auto& path = watch.where == ProgramPlace::front ? once(r.front_program, program_in_front)
                                                          : once(r.pointer_program, program_under_pointer);
    return path && is_program(*path, watch.program);
}

}  // namespace

bool sensors_polled(const PetState& state) {
    return state.auto_mode && std::any_of(state.mappings.events.begin(), state.mappings.events.end(),
                                          [](const auto& event) { return is_sensor(event.second); });
}

std::vector<EventEdge> read_sensors(PetState& state) {
    std::vector<std::pair<std::string, const EventDef*>> events;
    events.reserve(state.mappings.events.size());
    for (const auto& [name, event] : state.mappings.events) events.emplace_back(name, &event);

    Readings readings;
    std::vector<EventEdge> edges;
    for (const auto& [name, event] : events) {
        if (!is_sensor(*event)) continue;
        const bool value = read_sensor(*event, readings);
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
    if (const auto match = match_rule(state.mappings, state.current, edges))
        switch_action(state, play_rule(state, *match));
}

void sensor_poll_step(PetState& state, bool dragging) {
    if (dragging) return;
    const Instant t = now();
    if (t - state.last_poll < SENSOR_PERIOD) return;
    state.last_poll = t;
    poll_events(state);
}

}  // namespace kirrin
