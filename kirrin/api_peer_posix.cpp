// The host build: its tests give the control API a peer check of their own.
#include "kirrin/api_peer.h"

namespace kirrin::api {

std::optional<Identity> own_identity() { return std::nullopt; }

bool owners_known(const Socket&) { return false; }

PeerOwner peer_owner(const Socket&) { return {OwnerKnown::unknown, 0, std::nullopt, "not looked up on this system"}; }

PeerOwner process_owner(std::uint32_t) {
    return {OwnerKnown::unknown, 0, std::nullopt, "not looked up on this system"};
}

}  // namespace kirrin::api
