/*
 * Turns changes of the pet's status into server-sent event text and queues it for the open
 * streams. publish_event compares a status with the hub's last one, gives a changed one the next
 * id and appends the same text to the streams' queues; take_pending, on a writer's side, waits for
 * its stream's queue and empties it. The hub's lock guards the last status, its id and the list of
 * streams, and a stream's own lock guards its queue; where both are held, the hub's is taken
 * first.
 */
#include "kirrin/api_events.h"

#include <algorithm>
#include <utility>

#include "common/json_writer.h"

namespace kirrin::api {
namespace {

// The key for the cause's name depends on its type: a rule named x gives
// {"type":"rule","event":"x"}, while a start writes its type alone.
void write_cause(common::json::Writer& w, const Cause& cause) {
    w.begin_object();
    w.key("type");
    switch (cause.type) {
        case CauseType::start: w.string("start"); break;
        case CauseType::request:
            w.string("request");
            w.key("path");
            w.string(cause.name);
            break;
        case CauseType::rule:
            w.string("rule");
            w.key("event");
            w.string(cause.name);
            break;
        case CauseType::clip_end:
            w.string("clip_end");
            w.key("action");
            w.string(cause.name);
            break;
        case CauseType::character:
            w.string("character");
            w.key("id");
            w.string(cause.name);
            break;
    }
    w.end_object();
}

// A switch to another character is a change even when its root action has the
// old one's name: the pet looks different.
bool same_state(const PetStatus& last, const PetStatus& next) {
    // The whole cause is compared, so publishing the same character cause again is no change. A
    // new cause of another type does not count by itself either.
    const bool switched = next.cause.type == CauseType::character && next.cause != last.cause;
    return !switched && last.action == next.action && last.busy == next.busy && last.auto_mode == next.auto_mode;
}

}  // namespace

std::string event_text(const PetStatus& status, std::uint64_t id) {
    common::json::Writer w;
    w.begin_object();
    w.key("action");
    w.string(status.action);
    w.key("busy");
    w.boolean(status.busy);
    w.key("auto");
    w.boolean(status.auto_mode);
    w.key("cause");
    write_cause(w, status.cause);
    w.end_object();
    return "event: status\nid: " + std::to_string(id) + "\ndata: " + w.take() + "\n\n";
}

std::shared_ptr<Stream> open_stream(EventHub& hub) {
    const std::lock_guard held(hub.lock);
    if (hub.streams.size() >= MAX_STREAMS) return nullptr;
    auto stream = std::make_shared<Stream>();
    // Built and queued under the hub's lock, so no publish can fall between this snapshot and
    // joining the list: the stream neither misses a change nor gets one twice.
    std::string first = event_text(hub.last, hub.last_id);
    stream->pending_bytes = first.size();
    stream->pending.push_back(std::move(first));
    hub.streams.push_back(stream);
    return stream;
}

void close_stream(EventHub& hub, const std::shared_ptr<Stream>& stream) {
    const std::lock_guard held(hub.lock);
    // Finds nothing, and does no harm, when publish_event has already removed the stream.
    std::erase(hub.streams, stream);
}

void publish_event(EventHub& hub, const PetStatus& status) {
    const std::lock_guard held(hub.lock);
    if (same_state(hub.last, status)) return;
    hub.last = status;
    ++hub.last_id;
    const std::string text = event_text(hub.last, hub.last_id);
    std::erase_if(hub.streams, [&](const std::shared_ptr<Stream>& stream) {
        bool dropped = false;
        {
            const std::lock_guard stream_held(stream->lock);
            // With 8000 bytes waiting, an event of 192 still fits; one of 193 drops the stream,
            // along with what was waiting.
            if (stream->pending_bytes + text.size() > STREAM_BUFFER_BYTES) {
                stream->dropped = true;
                stream->pending.clear();
                stream->pending_bytes = 0;
                dropped = true;
            } else {
                stream->pending.push_back(text);
                stream->pending_bytes += text.size();
            }
        }
        // Needed after a drop too, to wake a writer asleep in take_pending. That writer's own
        // shared_ptr keeps the stream alive once it leaves the list.
        stream->ready.notify_one();
        return dropped;
    });
}

std::optional<std::vector<std::string>> take_pending(Stream& stream, std::chrono::milliseconds timeout) {
    std::unique_lock held(stream.lock);
    stream.ready.wait_for(held, timeout, [&] { return stream.dropped || !stream.pending.empty(); });
    if (stream.dropped) return std::nullopt;
    std::vector<std::string> out(std::make_move_iterator(stream.pending.begin()),
                                 std::make_move_iterator(stream.pending.end()));
    stream.pending.clear();
    stream.pending_bytes = 0;
    return out;
}

std::size_t open_streams(EventHub& hub) {
    const std::lock_guard held(hub.lock);
    return hub.streams.size();
}

}  // namespace kirrin::api
