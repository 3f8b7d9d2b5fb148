#pragma once
// A pet none of whose reachable clips gives a picture (its root clip empty,
// 4:4:4, random bytes, missing) stands still and looks at its root clip again
// once a second. It decodes again only when the file's bytes have changed, so a frozen
// pet costs next to nothing, and it plays as soon as the file is good again.

#include <chrono>
#include <cstddef>
#include <optional>

#include "kirrin/clock.h"
#include "kirrin/state.h"

namespace kirrin {

inline constexpr std::chrono::seconds STALL_RETRY{1};

struct Stall {
    std::optional<Instant> retry_at;    // absent: not stalled
    Instant clip_clock{};               // the clip that gave nothing; another one is tried at once
    std::optional<std::size_t> broken;  // hash of the root clip's bytes that gave nothing
};

// Whether the frame step should wait: stalled, the next look not due yet and
// no other clip started in the meantime.
bool stalled(const Stall& stall, const PetState& state, Instant at);

// read_frame, with the fallback and the back-off: an action other than the root
// whose clips give nothing hands over to the root action at once; when the
// root's clips give nothing either, nothing until the next look.
Picture next_frame(PetState& state, Stall& stall, Instant at);

}  // namespace kirrin
