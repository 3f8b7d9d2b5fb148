#pragma once
// Whose program is at the other end of a connection. Port 9999 is one for the
// whole computer: where several people are signed in at once (fast user
// switching, Remote Desktop), the first pet to start holds it, and only
// programs of that pet's user, in that pet's session, may drive it. The
// decision is portable; what the system tells of a connection's owner is the
// platform's (api_peer_win32.cpp; the host's api_peer_posix.cpp tells nothing).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kirrin/api_socket.h"

namespace kirrin::api {

struct Identity {
    std::uint32_t session = 0;
    std::string user;  // the account's security identifier, as text
    bool operator==(const Identity&) const = default;
};

enum class OwnerKnown {
    identity,  // the owner's session, and its user where its token could be read
    hidden,    // the system refused to show the owner's process: not ours to see
    unknown,   // the system cannot tell (reason says why)
};

struct PeerOwner {
    OwnerKnown known = OwnerKnown::unknown;
    std::uint32_t session = 0;
    std::optional<std::string> user;
    std::string reason;
};

struct PeerVerdict {
    bool served = true;
    // Refused: why. Served without knowing the peer: why it could not be told.
    std::string reason;
};

// Fails open only for what the system cannot tell: a peer whose process it
// will not even show us belongs to someone else.
PeerVerdict judge_peer(const PeerOwner& peer, const std::optional<Identity>& ours);

// Decides for each accepted connection; none: every peer is served.
using PeerCheck = std::function<PeerVerdict(const Socket& conn)>;

// The check for connections to listener: none when the system's table of
// connections names no owners (as under Wine, whose server holds every socket),
// so that nobody pays for a lookup that cannot succeed.
PeerCheck system_peer_check(const Socket& listener);

// Platform.

std::optional<Identity> own_identity();

// Whether the system names the owning process of its connections: it names
// this process as the owner of listener.
bool owners_known(const Socket& listener);

// The process at the far end of an accepted loopback connection, and what the
// system tells of it.
PeerOwner peer_owner(const Socket& conn);

// What the system tells of the process with this id.
PeerOwner process_owner(std::uint32_t pid);

}  // namespace kirrin::api
