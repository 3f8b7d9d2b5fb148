/*
 * Turns pointer reports into event edges and plays at most one rule per pass for them. The press,
 * drag, release and hover functions record into Touch: finished gestures queue in seen, changes of
 * direction in turns. touch_step drains that record through touch_edges and passes the edges to
 * fire, which switches the action. Touch carries over from pass to pass, so that a click's event
 * can fall one pass after it rose and a stroke can end by mere stillness.
 */
#include "kirrin/touch.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kirrin/event_types.h"

namespace kirrin {
namespace {

bool beyond(std::int32_t from, std::int32_t to, std::int32_t reach) {
    // Widened to 64 bits so that points far apart cannot overflow. The limit itself is still
    // inside: with reach 4, 4 pixels is no drag and 5 is.
    return std::abs(std::int64_t{to} - from) > reach;
}

bool moved_past(const GestureMetrics& m, Point from, Point to) {
    return beyond(from.x, to.x, m.drag_x) || beyond(from.y, to.y, m.drag_y);
}

// Whether a press continues the quick run of the last click: soon enough after
// its press and inside the rectangle around it.
bool continues_run(const Touch& touch) {
    const GestureMetrics& m = touch.metrics;
    // At longest_run the run starts again: with 2, three quick clicks count 1, 2, 1. Halving the
    // rectangle's sides gives the reach either way from its centre, 2 pixels for a side of 4.
    return touch.run > 0 && touch.run < touch.longest_run &&
           touch.pressed_at - touch.run_pressed_at <= m.double_click &&
           !beyond(touch.run_at.x, touch.press_at.x, m.double_x / 2) &&
           !beyond(touch.run_at.y, touch.press_at.y, m.double_y / 2);
}

// A change of direction along one axis, once the pointer has come back STROKE_TURN.
bool turned(StrokeAxis& axis, std::int32_t value) {
    const std::int64_t way = std::int64_t{value} - axis.extreme;
    // The first STROKE_TURN pixels only set the direction and count as no turn. The extreme stays
    // put until then, so slow small moves add up.
    if (axis.direction == 0) {
        if (std::abs(way) >= STROKE_TURN) {
            axis.direction = way > 0 ? 1 : -1;
            axis.extreme = value;
        }
        return false;
    }
    if (way * axis.direction > 0) {
        axis.extreme = value;
        return false;
    }
    // Going right with the extreme at 100, a pointer at 95 has come back 5 and is ignored; at 94
    // it has come back 6, which is a turn, and 94 becomes the new extreme.
    if (-way * axis.direction < STROKE_TURN) return false;
    axis.direction = -axis.direction;
    axis.extreme = value;
    return true;
}

void forget_stroke(Touch& touch) {
    touch.turns.clear();
    touch.turn_axes = 0;
    touch.across = {};
    touch.down = {};
    // The axes start again from where the pointer is; from 0, the next move would look like a long
    // way in one direction.
    if (touch.hover_at) {
        touch.across.extreme = touch.hover_at->x;
        touch.down.extreme = touch.hover_at->y;
    }
}

std::size_t turns_since(const Touch& touch, Instant since) {
    return static_cast<std::size_t>(
        std::count_if(touch.turns.begin(), touch.turns.end(), [since](Instant turn) { return turn >= since; }));
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void gesture_edges(const Touch& touch, const Mappings& m, std::vector<EventEdge>& edges,
                   std::vector<std::string>& clicked) {
    for (const GestureSeen& seen : touch.seen) {
        for (const auto& [name, event] : m.events) {
            // The count must match exactly: a double click raises the events for 1 at its first
            // click and those for 2 at its second.
            if (seen.gesture == Gesture::click && event.type == CLICKED && click_count(event) == seen.click) {
                edges.push_back({name, "rising"});
                clicked.push_back(name);
            } else if (seen.gesture != Gesture::click && event.type == CARRIED) {
                edges.push_back({name, seen.gesture == Gesture::carry_start ? "rising" : "falling"});
            }
        }
    }
}

void stroke_edges(Touch& touch, const Mappings& m, Instant t, std::vector<EventEdge>& edges) {
    // An empty hover_at means that the pointer has left, which ends a stroke without waiting for
    // STROKE_STILL.
    const bool hovering = touch.hover_at && t - touch.moved_at < STROKE_STILL;
    if (!hovering) {
        for (const std::string& name : touch.stroked_up) edges.push_back({name, "falling"});
        touch.stroked_up.clear();
        forget_stroke(touch);
        return;
    }
    // Counted against t again, since touch_hover drops old turns only when the pointer moves.
    const std::size_t turns = turns_since(touch, t - STROKE_SPAN);
    for (const auto& [name, event] : m.events) {
        // An event that is up is skipped, so it rises once per stroke and stays up until the
        // stroke ends, even if the turns thin out.
        if (event.type != STROKED || listed(touch.stroked_up, name) || turns < stroke_count(event)) continue;
        edges.push_back({name, "rising"});
        touch.stroked_up.push_back(name);
    }
}

void fire(PetState& state, const std::vector<EventEdge>& edges) {
    const std::optional<RuleMatch> match = match_rule(state.mappings, state.current, edges);
    if (!match) return;
    const bool playing_with_it = state.touch_return.has_value();
    // Read before switch_action, because it depends on the current action. A touch during a
    // reaction keeps the earlier point; otherwise the pet would go back to the first reaction.
    if (!state.auto_mode && !playing_with_it) state.touch_return = touch_return_point(state);
    const std::string target = play_rule(state, *match);
    switch_action(state, target);
    // The reaction could not start and the root action plays: nothing to go back from.
    if (state.current != target && !playing_with_it) state.touch_return.reset();
}

}  // namespace

void touch_setup(Touch& touch, const Mappings& mappings, const GestureMetrics& metrics) {
    touch = Touch{};
    touch.metrics = metrics;
    touch_rewatch(touch, mappings);
}

void touch_rewatch(Touch& touch, const Mappings& mappings) {
    touch.watches_strokes = false;
    // With no clicked event the longest run is 1, so each click is a first click.
    touch.longest_run = 1;
    for (const auto& [name, event] : mappings.events) {
        if (event.type == STROKED) touch.watches_strokes = true;
        if (event.type == CLICKED) touch.longest_run = std::max(touch.longest_run, click_count(event));
    }
    touch.seen.clear();
    touch.clicked_up.clear();
    touch.stroked_up.clear();
    touch.run = 0;
    forget_stroke(touch);
}

void touch_press(Touch& touch, Point at, Instant t) {
    // Has to come before press_at is overwritten, since the release is judged by the old press. A
    // carry under way gets its carry_end here.
    if (touch.pressed) touch_release(touch, at, t);  // the release went unseen
    touch.pressed = true;
    touch.carrying = false;
    touch.press_at = at;
    touch.pressed_at = t;
    forget_stroke(touch);
}

void touch_release(Touch& touch, Point at, Instant) {
    if (!touch.pressed) return;
    touch.pressed = false;
    // Tested before the distance, so that a carry brought back to its starting point still ends as
    // a carry and not as a click.
    if (touch.carrying) {
        touch.carrying = false;
        touch.seen.push_back({Gesture::carry_end});
        return;
    }
    // Moved past the threshold between two looks at the drag and released:
    // the window never followed, so neither a click nor a carry.
    if (moved_past(touch.metrics, touch.press_at, at)) {
        touch.run = 0;
        return;
    }
    // continues_run compares with the previous click, so run_at and run_pressed_at are replaced
    // only afterwards.
    touch.run = continues_run(touch) ? touch.run + 1 : 1;
    touch.run_at = touch.press_at;
    touch.run_pressed_at = touch.pressed_at;
    touch.seen.push_back({Gesture::click, touch.run});
}

void touch_drag(Touch& touch, Point at, Instant) {
    // Once carrying is set, further moves of the same press queue no second carry_start.
    if (!touch.pressed || touch.carrying || !moved_past(touch.metrics, touch.press_at, at)) return;
    touch.carrying = true;
    touch.run = 0;
    touch.seen.push_back({Gesture::carry_start});
}

void touch_hover(Touch& touch, Point at, Instant t) {
    // The window system repeats the pointer's place when what lies under it
    // changes: that is no movement.
    if (touch.hover_at == at) return;
    const bool first = !touch.hover_at;
    touch.hover_at = at;
    touch.moved_at = t;
    if (first) {
        forget_stroke(touch);
        return;
    }
    // Joined with | and not ||, so that both axes are followed on every move even when the first
    // has turned.
    const unsigned axes = (turned(touch.across, at.x) ? 1u : 0u) | (turned(touch.down, at.y) ? 2u : 0u);
    if (axes != 0) {
        // The other axis turning just after one did is the same change, on a slant.
        const bool partner = !touch.turns.empty() && t - touch.turns.back() < TURN_GAP && (axes & touch.turn_axes) == 0;
        // Across turning at 0 ms and down at 40 ms make one turn. Across again at 50 ms is a new
        // one, as its bit is already in turn_axes.
        if (partner) {
            touch.turn_axes |= axes;
        } else {
            touch.turns.push_back(t);
            touch.turn_axes = axes;
        }
    }
    std::erase_if(touch.turns, [t](Instant turn) { return t - turn > STROKE_SPAN; });
}

void touch_leave(Touch& touch) {
    // Stroked events stay listed here; the next touch_edges finds no hover_at and makes them fall.
    touch.hover_at.reset();
    touch.leave_asked = false;
}

std::vector<EventEdge> touch_edges(Touch& touch, const Mappings& mappings, Instant t) {
    std::vector<EventEdge> edges;
    // Last pass's clicks fall before new ones rise, so an event clicked in two passes running gets
    // a fresh rising edge.
    for (const std::string& name : touch.clicked_up) edges.push_back({name, "falling"});
    std::vector<std::string> clicked;
    gesture_edges(touch, mappings, edges, clicked);
    touch.seen.clear();
    touch.clicked_up = std::move(clicked);
    if (touch.watches_strokes) stroke_edges(touch, mappings, t, edges);
    return edges;
}

void touch_step(PetState& state, Touch& touch, Instant t, bool still) {
    // Taken even when the pet stands still, so that old gestures do not fire once it moves again.
    const std::vector<EventEdge> edges = touch_edges(touch, state.mappings, t);
    if (!edges.empty() && !still) fire(state, edges);
}

Instant touch_due(const Touch& touch, Instant at) {
    if (!touch.seen.empty() || !touch.clicked_up.empty()) return at;
    if (!touch.stroked_up.empty()) return touch.moved_at + STROKE_STILL;
    // No deadline: nothing is pending until the pointer does something.
    return Instant::max();
}

std::string touch_return_point(const PetState& state) {
    const Mappings& m = state.mappings;
    const auto action = m.actions.find(state.current);
    if (action == m.actions.end()) return m.root_action;
    if (action->second.loop) return state.current;
    return action->second.next.value_or(m.root_action);
}

}  // namespace kirrin
