/*
 * Decides whether a peer is served by comparing its session and user with the pet's own, which
 * system_peer_check reads once and stores in the check it returns.
 */
#include "kirrin/api_peer.h"

#include <utility>

namespace kirrin::api {

PeerVerdict judge_peer(const PeerOwner& peer, const std::optional<Identity>& ours) {
    switch (peer.known) {
        case OwnerKnown::unknown: return {true, peer.reason};
        case OwnerKnown::hidden: return {false, "the peer's process is another user's"};
        case OwnerKnown::identity: break;
    }
    if (!ours) return {true, "the pet's own session and user cannot be read"};
    if (peer.session != ours->session) return {false, "the peer runs in another session"};
    // Reached only when the sessions are equal, so a peer whose user is absent is judged by its
    // session alone.
    if (!peer.user) return {true, "the peer's user cannot be read"};
    if (*peer.user != ours->user) return {false, "the peer runs as another user"};
    return {true, {}};
}

PeerCheck system_peer_check(const Socket& listener) {
    std::optional<Identity> ours = own_identity();
    if (!ours || !owners_known(listener)) return {};
    return [ours = std::move(ours)](const Socket& conn) { return judge_peer(peer_owner(conn), ours); };
}

}  // namespace kirrin::api
