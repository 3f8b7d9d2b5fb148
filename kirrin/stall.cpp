#include "kirrin/stall.h"

namespace kirrin {

bool stalled(const Stall& stall, const PetState& state, Instant at) {
    return stall.retry_at && at < *stall.retry_at && state.clip_clock == stall.clip_clock;
}

Picture next_frame(PetState& state, Stall& stall, Instant at) {
    const std::string root = state.mappings.root_action;
    if (stall.retry_at && state.clip_clock == stall.clip_clock) {
        if (at < *stall.retry_at) return nullptr;
        if (state.current == root) {
            switch_action(state, root);  // the file as it is now
            const bool gone = !state.decoder && !state.ahead;
            const bool unchanged = stall.broken && state.decoder &&
                                   *stall.broken == stream_digest(state.decoder->stream);
            if (gone || unchanged) {
                stall.retry_at = at + STALL_RETRY;
                stall.clip_clock = state.clip_clock;
                return nullptr;
            }
        }
    }
    Picture frame = read_frame(state);
    if (!frame && state.current != root) {
        state.cause = {CauseType::clip_end, state.current};
        switch_action(state, root);
        frame = read_frame(state);
    }
    if (frame) {
        stall = {};
        return frame;
    }
    stall.retry_at = at + STALL_RETRY;
    stall.clip_clock = state.clip_clock;
    stall.broken.reset();
    if (state.current == root && state.decoder) stall.broken = stream_digest(state.decoder->stream);
    return nullptr;
}

}  // namespace kirrin
