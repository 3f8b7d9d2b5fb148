#pragma once
// The event streams of the control API: the main loop publishes each change of
// the pet's status to every open stream without waiting for anyone; each
// stream's own thread writes what has gathered for it. A stream whose reader
// falls behind by more than its buffer is dropped, never waited for.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirrin::api {

inline constexpr std::size_t MAX_STREAMS = 16;
// Event text waiting for one stream's writer; what would go past it drops the stream.
inline constexpr std::size_t STREAM_BUFFER_BYTES = 8192;

struct PetStatus {
    std::string action;
    bool busy = false;
    bool auto_mode = true;
    bool operator==(const PetStatus&) const = default;
};

// One event of the stream: "data: {...}" and a blank line.
std::string event_text(const PetStatus& status);

struct Stream {
    std::mutex lock;
    std::condition_variable ready;
    std::string pending;
    bool dropped = false;
};

struct EventHub {
    std::mutex lock;
    PetStatus last;
    std::vector<std::shared_ptr<Stream>> streams;
};

// A new stream whose first event is the last published status; null when
// MAX_STREAMS are open.
std::shared_ptr<Stream> open_stream(EventHub& hub);

// The stream's writer has finished (its reader has gone); frees its place.
void close_stream(EventHub& hub, const std::shared_ptr<Stream>& stream);

// Main loop: when the status differs from the last published one, hands its
// event to every stream. Takes only locks that writers hold for moments.
void publish_event(EventHub& hub, std::string_view action, bool busy, bool auto_mode);

// Writer: waits at most timeout for text to write. The text, empty when none
// came in time, or absent when the stream has been dropped.
std::optional<std::string> take_pending(Stream& stream, std::chrono::milliseconds timeout);

std::size_t open_streams(EventHub& hub);

}  // namespace kirrin::api
