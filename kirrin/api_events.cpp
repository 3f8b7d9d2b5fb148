#include "kirrin/api_events.h"

#include <algorithm>
#include <utility>

#include "common/json_writer.h"

namespace kirrin::api {

std::string event_text(const PetStatus& status) {
    common::json::Writer w;
    w.begin_object();
    w.key("action");
    w.string(status.action);
    w.key("busy");
    w.boolean(status.busy);
    w.key("auto");
    w.boolean(status.auto_mode);
    w.end_object();
    return "data: " + w.take() + "\n\n";
}

std::shared_ptr<Stream> open_stream(EventHub& hub) {
    const std::lock_guard held(hub.lock);
    if (hub.streams.size() >= MAX_STREAMS) return nullptr;
    auto stream = std::make_shared<Stream>();
    stream->pending = event_text(hub.last);
    hub.streams.push_back(stream);
    return stream;
}

void close_stream(EventHub& hub, const std::shared_ptr<Stream>& stream) {
    const std::lock_guard held(hub.lock);
    std::erase(hub.streams, stream);
}

void publish_event(EventHub& hub, std::string_view action, bool busy, bool auto_mode) {
    const std::lock_guard held(hub.lock);
    PetStatus& last = hub.last;
    if (last.action == action && last.busy == busy && last.auto_mode == auto_mode) return;
    last = PetStatus{std::string(action), busy, auto_mode};
    const std::string text = event_text(last);
    std::erase_if(hub.streams, [&](const std::shared_ptr<Stream>& stream) {
        bool dropped = false;
        {
            const std::lock_guard stream_held(stream->lock);
            if (stream->pending.size() + text.size() > STREAM_BUFFER_BYTES) {
                stream->dropped = true;
                stream->pending.clear();
                dropped = true;
            } else {
                stream->pending += text;
            }
        }
        stream->ready.notify_one();
        return dropped;
    });
}

std::optional<std::string> take_pending(Stream& stream, std::chrono::milliseconds timeout) {
    std::unique_lock held(stream.lock);
    stream.ready.wait_for(held, timeout, [&] { return stream.dropped || !stream.pending.empty(); });
    if (stream.dropped) return std::nullopt;
    return std::exchange(stream.pending, {});
}

std::size_t open_streams(EventHub& hub) {
    const std::lock_guard held(hub.lock);
    return hub.streams.size();
}

}  // namespace kirrin::api
