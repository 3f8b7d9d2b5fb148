#pragma once
// Touches: the person clicking the pet, carrying it (a drag) and stroking it
// (the pointer going back and forth over its body, no button held). The window
// procedure and the drag say what the pointer did; this module recognises the
// gestures and makes the edges of the events of types clicked, carried and
// stroked, which fire rules in either mode, since a person causes them. Driven
// from outside, the pet goes back afterwards to what it played before.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kirrin/clock.h"
#include "kirrin/place.h"
#include "kirrin/state.h"

namespace kirrin {

// What the system says gestures are (SM_CXDRAG, SM_CYDRAG, GetDoubleClickTime,
// SM_CXDOUBLECLK, SM_CYDOUBLECLK).
struct GestureMetrics {
    std::int32_t drag_x = 4;  // a press that moves farther than this either way is a drag
    std::int32_t drag_y = 4;
    std::chrono::milliseconds double_click{500};  // from one press to the next
    std::int32_t double_x = 4;                    // the rectangle around the first press
    std::int32_t double_y = 4;
};

// Stroking: the pointer must come back this many pixels along an axis before
// its change of direction counts (a hand's tremor does not), the changes count
// within STROKE_SPAN, and a stroke is over when the pointer has been still for
// STROKE_STILL or has left the body. A change on one axis within TURN_GAP of
// one on the other (a rub on a slant) is the same change.
inline constexpr std::int32_t STROKE_TURN = 6;
inline constexpr std::chrono::milliseconds STROKE_SPAN{1500};
inline constexpr std::chrono::milliseconds STROKE_STILL{1000};
inline constexpr std::chrono::milliseconds TURN_GAP{60};

enum class Gesture { click, carry_start, carry_end };

struct GestureSeen {
    Gesture gesture;
    std::uint32_t click = 0;  // for a click: which of a quick run it is, from 1
};

struct StrokeAxis {
    std::int32_t extreme = 0;  // the farthest point in the present direction
    int direction = 0;         // -1, +1, or 0 before the pointer has gone STROKE_TURN one way
};

struct Touch {
    GestureMetrics metrics;
    // Set up from the character (touch_setup): whether any event is a stroke,
    // so that the pointer's leaving is asked for only then, and the longest
    // quick run of clicks an event counts to (after it, a run starts again).
    bool watches_strokes = false;
    std::uint32_t longest_run = 1;

    // The left button, pressed on the body: where and when (screen pixels).
    bool pressed = false;
    bool carrying = false;
    Point press_at{};
    Instant pressed_at{};
    // The quick run the last click belongs to, and that click's press.
    std::uint32_t run = 0;
    Point run_at{};
    Instant run_pressed_at{};

    // The pointer over the body without a button (window pixels).
    std::optional<Point> hover_at;
    Instant moved_at{};
    StrokeAxis across, down;
    std::vector<Instant> turns;  // changes of direction, the last STROKE_SPAN's
    unsigned turn_axes = 0;      // the axes of the last one: 1 across, 2 down
    bool leave_asked = false;    // the platform asked to be told when the pointer leaves

    // Gestures since the last pass; clicked events that rose in the last pass
    // (they fall in the next); stroked events that are true.
    std::vector<GestureSeen> seen;
    std::vector<std::string> clicked_up;
    std::vector<std::string> stroked_up;
};

void touch_setup(Touch& touch, const Mappings& mappings, const GestureMetrics& metrics);

// The pet plays another character: what its events watch for is read anew, and
// what was seen for the old one's events (gestures not yet looked at, clicks
// and strokes whose falling edge is due, a run of clicks) is forgotten. What
// the pointer is doing stays: a press held still ends as a click or a carry.
void touch_rewatch(Touch& touch, const Mappings& mappings);

// The left button went down on the body, or up (anywhere); at: the pointer in
// screen pixels. A release without a press is nothing.
void touch_press(Touch& touch, Point at, Instant t);
void touch_release(Touch& touch, Point at, Instant t);
// While the button is held: where the pointer is now, in screen pixels.
void touch_drag(Touch& touch, Point at, Instant t);
// The pointer moved over the body without a button (window pixels), or left it.
void touch_hover(Touch& touch, Point at, Instant t);
void touch_leave(Touch& touch);

// The edges of what happened since the last pass: a click's rising edge (its
// falling edge comes in the next pass), a carry's two, a stroke's two.
std::vector<EventEdge> touch_edges(Touch& touch, const Mappings& mappings, Instant t);

// A pass's touch step: the edges of what happened since the last pass, and at
// most one rule for them. A pet that stands still (hidden, paused) plays no
// reaction; what happened is forgotten all the same.
void touch_step(PetState& state, Touch& touch, Instant t, bool still);

// When the touch step has something to do by itself: at once after a gesture
// or a click's rising edge (which falls in the next pass), and when a stroke
// in progress would be over if the pointer stays still.
Instant touch_due(const Touch& touch, Instant at);

// Where the pet goes back to after a touch while driven from outside: the
// looping action it plays, or what follows the one-shot it plays.
std::string touch_return_point(const PetState& state);

}  // namespace kirrin
