#pragma once
// One pet per user session. The first pet started without a clip argument holds
// the session's pet slot (a mutex in the session's namespace, named with the
// user's SID so that two users never meet) and publishes its window; a later
// start asks that pet to come back (shown, resumed) and ends without a window.
// A pet started with a clip argument (an artist looking at a clip) takes no part.
// Platform file: instance_win32.cpp.

#include <cstdint>
#include <memory>

#include "kirrin/desktop.h"

namespace kirrin {

struct InstanceSlot;  // the mutex, and the shared memory that names the window
struct InstanceSlotRelease {
    void operator()(InstanceSlot* slot) const;
};
// Released (the mutex given up) with its owner, on the thread that claimed it.
using Instance = std::unique_ptr<InstanceSlot, InstanceSlotRelease>;

// What a pet answers to bring_back_message, so that a second start knows the
// message reached a pet and not a window that was going away.
inline constexpr std::intptr_t BROUGHT_BACK = 0x4B69;

// The slot when this is the session's first pet (or the one before has ended
// meanwhile); absent when another pet holds it and has answered that it came
// back, or is still starting (then it shows itself anyway). A slot that the
// system cannot make counts as claimed: a pet that cannot tell is better than none.
Instance claim_instance();

// Names the pet's window to later starts; until then they wait for it.
void publish_window(InstanceSlot& slot, WindowHandle window);

// The registered message a later start sends to the pet's window.
std::uint32_t bring_back_message();

}  // namespace kirrin
