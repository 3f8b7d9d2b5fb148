#include "kirrin/loop.h"

#include <algorithm>
#include <cstring>

#include "kirrin/detect.h"
#include "kirrin/schedule.h"

namespace kirrin {
namespace {

// The earliest time offered so far.
struct Wake {
    Instant at = Instant::max();
};

void offer(Wake& wake, Instant at) { wake.at = std::min(wake.at, at); }

// When a frame is due, its picture goes on screen and a walking clip moves the
// window. False when no clip gave a picture.
bool frame_step(PetState& state, Loop& loop, std::span<std::uint8_t, IMAGE_BYTES> image,
                const std::function<void()>& present) {
    if (!frame_due(state, now())) return true;
    Picture frame = next_frame(state, loop.stall, now());
    if (!frame) return false;
    const std::int64_t pts = frame->pts;
    frame_shown(state, pts, now());
    const std::span<std::uint8_t, IMAGE_BYTES> screen(state.dib_bits, IMAGE_BYTES);
    if (take_picture(loop.shown, std::move(frame), image, screen)) present();
    apply_walk_motion(state, pts);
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
                  std::span<std::uint8_t, IMAGE_BYTES> screen) {
    if (same_picture(shown, *picture)) return false;
    compose_frame(picture->pixels, picture->width, picture->height, image);
    shown.source = std::move(picture);
    if (shown.on_screen && std::memcmp(screen.data(), image.data(), IMAGE_BYTES) == 0) return false;
    std::memcpy(screen.data(), image.data(), IMAGE_BYTES);
    shown.on_screen = true;
    return true;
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
                  std::span<std::uint8_t, IMAGE_BYTES> image, const std::function<void()>& present) {
    if (input.touch != nullptr) touch_step(state, *input.touch, now(), input.still);
    sensor_poll_step(state, input.dragging || input.still);
    if (control != nullptr) {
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
