#include "kirrin/loop.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "kirrin/detect.h"
#include "kirrin/schedule.h"

namespace kirrin {
namespace {

// The earliest time offered so far.
struct Wake {
    Instant at = Instant::max();
};

void offer(Wake& wake, Instant at) { wake.at = std::min(wake.at, at); }

// The outline the playing clip's pictures keep; none where outlines are not
// kept, and none at other sizes than 100 % (its mask is the 100 % window's).
ClipOutline* outline_of(Outlines& outlines, const PetState& state) {
    if (!outlines.kept || state.side != WINDOW_SIZE) return nullptr;
    const auto digest = state.clip_digests.find(state.current);
    return &clip_outline(outlines, state.current, digest == state.clip_digests.end() ? 0 : digest->second);
}

// The due picture on screen; its timestamp, or nothing when no clip gave one.
std::optional<std::int64_t> show_due(PetState& state, Loop& loop, std::span<std::uint8_t> image,
                                     const std::function<void()>& present) {
    Picture frame = next_frame(state, loop.stall, now());
    if (!frame) return std::nullopt;
    const std::int64_t pts = frame->pts;
    frame_shown(state, pts, now());
    const std::size_t bytes = std::size_t{state.side} * state.side * 4;
    const std::span<std::uint8_t> screen(state.dib_bits, bytes);
    if (take_picture(loop.shown, std::move(frame), image.first(bytes), screen, state.side, loop.scratch,
                     outline_of(loop.outlines, state))) {
        present();
    }
    return pts;
}

// When a frame is due, its picture goes on screen and a walking clip moves the
// window. False when no clip gave a picture.
bool frame_step(PetState& state, Loop& loop, std::span<std::uint8_t> image, const std::function<void()>& present) {
    if (!frame_due(state, now())) return true;
    const std::optional<std::int64_t> pts = show_due(state, loop, image, present);
    if (!pts) return false;
    apply_walk_motion(state, *pts);
    return true;
}

}  // namespace

bool same_picture(const Shown& shown, const DecodedFrame& picture) {
    const DecodedFrame* last = shown.on_screen ? shown.source.get() : nullptr;
    if (last == nullptr) return false;
    return last == &picture ||
           (picture.width == last->width && picture.height == last->height && picture.pixels == last->pixels);
}

bool take_picture(Shown& shown, Picture picture, std::span<std::uint8_t, IMAGE_BYTES> image,
                  std::span<std::uint8_t, IMAGE_BYTES> screen, ClipOutline* outline) {
    ComposeScratch unused;  // nothing is scaled at 100 %
    return take_picture(shown, std::move(picture), std::span<std::uint8_t>(image), std::span<std::uint8_t>(screen),
                        WINDOW_SIZE, unused, outline);
}

bool take_picture(Shown& shown, Picture picture, std::span<std::uint8_t> image, std::span<std::uint8_t> screen,
                  std::uint32_t side, ComposeScratch& scratch, ClipOutline* outline) {
    if (same_picture(shown, *picture)) return false;
    compose_frame_sized(picture->pixels, picture->width, picture->height, side, image, scratch);
    if (outline != nullptr && side == WINDOW_SIZE) keep_outline(*outline, image.first<IMAGE_BYTES>());
    shown.source = std::move(picture);
    if (shown.on_screen && std::memcmp(screen.data(), image.data(), image.size()) == 0) return false;
    std::memcpy(screen.data(), image.data(), image.size());
    shown.on_screen = true;
    return true;
}

bool show_first_picture(PetState& state, Loop& loop, std::span<std::uint8_t> image,
                        const std::function<void()>& present) {
    return frame_due(state, now()) && show_due(state, loop, image, present).has_value();
}

Instant next_wake(const PetState& state, const Stall& stall, const PassEnd& end) {
    const PassInput& input = end.input;
    // A pet standing still steps no frame, so a stall has nothing to retry then.
    const bool held = !input.still && stalled(stall, state, end.at);
    const bool plays = !input.still && !held;
    Wake wake;
    if (plays && end.pictured) offer(wake, next_frame_due(state));
    if (plays) offer(wake, next_poll_due(state, input.dragging));
    if (plays && !end.pictured) offer(wake, end.at + NO_PICTURE_RETRY);
    if (held) offer(wake, *stall.retry_at);
    if (input.still) offer(wake, end.at + STILL_WAKE);
    if (input.dragging) offer(wake, end.at + input.drag_period);
    if (input.touch != nullptr) offer(wake, touch_due(*input.touch, end.at));
    if (end.requests_waiting) offer(wake, end.at);
    return wake.at;
}

Instant loop_pass(PetState& state, Loop& loop, const PassInput& input, api::ApiHandle* control,
                  std::span<std::uint8_t> image, const std::function<void()>& present) {
    if (input.touch != nullptr) touch_step(state, *input.touch, now(), input.still);
    sensor_poll_step(state, input.dragging || input.still);
    if (control != nullptr) {
        api::accept_pending(*control);
        api::serve_requests(*control, state);
        api::publish_status(*control, state);
    }
    const bool waiting = input.still || stalled(loop.stall, state, now());
    const bool pictured = waiting || frame_step(state, loop, image, present);
    // A clip that ended inside the frame step started the next action.
    if (control != nullptr) api::publish_status(*control, state);
    // With the picture on screen there is time: the next one is decoded now,
    // and once, after the first, every action's first picture. Not when no
    // clip gave a picture: a stalled pet decodes nothing until its next look.
    if (!waiting && pictured) {
        if (!loop.primed && loop.shown.on_screen) {
            prime_clips(state);
            loop.primed = true;
        }
        decode_ahead(state);
    }
    const bool requests_waiting = control != nullptr && control->requests.queued() > 0;
    return next_wake(state, loop.stall, {now(), input, pictured, requests_waiting});
}

}  // namespace kirrin
