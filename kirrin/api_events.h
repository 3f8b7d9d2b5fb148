#pragma once
// The event streams of the control API: the main loop publishes each change of
// the pet's status to every open stream without waiting for anyone; each
// stream's own thread writes what has gathered for it. A stream whose reader
// falls behind by more than its buffer is dropped, never waited for.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kirrin/state.h"

namespace kirrin::api {

inline constexpr std::size_t MAX_STREAMS = 16;
// Event text waiting for one stream's writer; what would go past it drops the stream.
inline constexpr std::size_t STREAM_BUFFER_BYTES = 8192;

struct PetStatus {
    std::string action;
    bool busy = false;
    bool auto_mode = true;
    Cause cause;
};

// One event of the stream: its type, its id, its data on one line, and a blank line.
std::string event_text(const PetStatus& status, std::uint64_t id);

struct Stream {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> pending;  // whole events, in order
    std::size_t pending_bytes = 0;
    bool dropped = false;
};

struct EventHub {
    std::mutex lock;
    PetStatus last;
    // Of the last published status: the first status of the run is event 1.
    std::uint64_t last_id = 1;
    std::vector<std::shared_ptr<Stream>> streams;
};

// A new stream whose first event is the last published status; null when
// MAX_STREAMS are open.
std::shared_ptr<Stream> open_stream(EventHub& hub);

// The stream's writer has finished (its reader has gone); frees its place.
void close_stream(EventHub& hub, const std::shared_ptr<Stream>& stream);

// Main loop: when the action, busy or automatic mode differs from the last
// published status, hands the status, with its cause, to every stream as the
// next event. Takes only locks that writers hold for moments.
void publish_event(EventHub& hub, const PetStatus& status);

// Writer: waits at most timeout for events to write. The events, none when
// none came in time, or absent when the stream has been dropped.
std::optional<std::vector<std::string>> take_pending(Stream& stream, std::chrono::milliseconds timeout);

std::size_t open_streams(EventHub& hub);

}  // namespace kirrin::api
