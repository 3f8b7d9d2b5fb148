#pragma once
// The main loop's decisions apart from its calls to the system: whether a due
// picture is composed and put on screen or skipped, and when the loop next
// wakes by itself. Every concern with something due by itself offers its time
// and the earliest wins. The window, its messages, the drag itself, presenting
// and the wait are main_win32.cpp's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "kirrin/api.h"
#include "kirrin/clock.h"
#include "kirrin/compose.h"
#include "kirrin/outline.h"
#include "kirrin/stall.h"
#include "kirrin/state.h"
#include "kirrin/touch.h"

namespace kirrin {

// A pet that stands still (hidden, paused) has no frame and no poll due; it
// passes this often all the same, beside the messages and requests that wake it.
inline constexpr std::chrono::seconds STILL_WAKE{1};

// How soon a frame step that gave no picture, and left no stall to wait for,
// is tried again: soon, but not in a spin.
inline constexpr std::chrono::milliseconds NO_PICTURE_RETRY{5};

// What is on screen: the decoded picture it was composed from, and whether the
// window has been given a picture at all.
struct Shown {
    Picture source;
    bool on_screen = false;
};

// What the loop carries from one pass to the next.
struct Loop {
    Shown shown;
    Stall stall;
    ComposeScratch scratch;  // composition at sizes other than 100 %
    bool primed = false;     // every action's first picture decoded (once, after the first picture)
    Outlines outlines;       // kept only under Wine, at 100 % (outline.h)
};

// Whether picture is the one on screen: the same picture, or one of the same
// size and pixels.
bool same_picture(const Shown& shown, const DecodedFrame& picture);

// Puts picture into screen, the pixels the window shows once presented. A
// picture equal to the one on screen is not composed again; a composed one
// (into image) that equals what screen holds is not copied. With an outline,
// the composed image keeps it (keep_outline). Whether the window is to be
// presented.
bool take_picture(Shown& shown, Picture picture, std::span<std::uint8_t, IMAGE_BYTES> image,
                  std::span<std::uint8_t, IMAGE_BYTES> screen, ClipOutline* outline = nullptr);
// The same for a window of side x side (state.side): image and screen hold
// side * side * 4 bytes. An outline is kept only at 100 %.
bool take_picture(Shown& shown, Picture picture, std::span<std::uint8_t> image, std::span<std::uint8_t> screen,
                  std::uint32_t side, ComposeScratch& scratch, ClipOutline* outline = nullptr);

// A pet standing still (hidden or paused) that took another character shows
// the new one's first picture at once, not the old one's until it moves; its
// clip goes on from there when it does. Nothing moves the window. Whether a
// picture went on screen.
bool show_first_picture(PetState& state, Loop& loop, std::span<std::uint8_t> image,
                        const std::function<void()>& present);

// What the window side tells a pass.
struct PassInput {
    bool still = false;                      // hidden or paused (standing_still)
    bool dragging = false;                   // a drag is in progress
    std::chrono::nanoseconds drag_period{};  // how often a drag moves the window
    Touch* touch = nullptr;                  // what the person did to the pet (none: no touches)
};

// How a pass ended, as far as its wake goes.
struct PassEnd {
    Instant at{};
    PassInput input;
    bool pictured = true;           // false: a frame was due and no clip gave a picture
    bool requests_waiting = false;  // control requests queued after the pass served them
};

// When the loop next has something to do by itself, the earliest of:
// - the frame schedule: the next frame (next_frame_due) while the pet plays
//   (it does not stand still, no stall holds it, its frame step gave a picture);
// - the sensor poll (next_poll_due: none during a drag) while the pet plays; a
//   stalled pet's sensors are polled on its next look;
// - a frame step that gave no picture with no stall to wait for: NO_PICTURE_RETRY;
// - a stalled clip: its next look (the stall's retry time);
// - a pet standing still: STILL_WAKE;
// - a drag: one drag period, even while the pet stands still or is stalled;
// - a touch: at once after a gesture or a click, and when a stroke would be
//   over (touch_due);
// - a control request left waiting: at once.
Instant next_wake(const PetState& state, const Stall& stall, const PassEnd& end);

// One pass of the main loop after the window messages and the drag: the touch
// step, the sensor poll when due, the control API's waiting connections and
// its requests (control may be null), the frame step
// (present() updates the window from state.dib_bits) and decoding ahead.
// image holds state.side * state.side * 4 bytes. When the loop is to wake next.
Instant loop_pass(PetState& state, Loop& loop, const PassInput& input, api::ApiHandle* control,
                  std::span<std::uint8_t> image, const std::function<void()>& present);

}  // namespace kirrin
