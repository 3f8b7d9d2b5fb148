// The event streams' hub without sockets: what each stream gets, the limit on
// streams, and a stream that stops taking its events being dropped alone.

#include "kirrin/api_events.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace kirrin::api;
using namespace std::chrono_literals;

namespace {

// The defaults give a pet at rest in automatic mode, so a test spells out only the flags it
// changes.
PetStatus status(const std::string& action, bool busy = false, bool auto_mode = true) {
    return {action, busy, auto_mode};
}

// Splits a status into the separate arguments of publish_event, so a test can publish a value and
// compare the stream with event_text of the same value.
void publish(EventHub& hub, const PetStatus& s) { publish_event(hub, s.action, s.busy, s.auto_mode); }

// Takes what is pending without waiting. An empty string means nothing new, while no value means
// the stream was dropped; the latter is recorded as a failure and the test goes on with "".
std::string take(Stream& stream) {
    const std::optional<std::string> text = take_pending(stream, 0ms);
    EXPECT_TRUE(text.has_value()) << "the stream was dropped";
    return text.value_or("");
}

TEST(ApiEvents, AStreamStartsWithTheLastStatusAndGetsEveryChangeOnce) {
    EventHub hub;
    hub.last = status("stand");
    // Published while no stream is open: the hub must still remember it, so the stream opened next
    // starts with "walk" alone and not with "stand".
    publish(hub, status("walk"));
    const auto stream = open_stream(hub);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(take(*stream), event_text(status("walk")));

    publish(hub, status("walk"));  // no change, no event
    EXPECT_EQ(take(*stream), "");
    // Three events pile up before the next take, which must return them joined, in the order of
    // publication.
    publish(hub, status("wave", true));
    publish(hub, status("wave", true, false));  // automatic mode alone changed
    publish(hub, status("stand", false, false));
    EXPECT_EQ(take(*stream), event_text(status("wave", true)) + event_text(status("wave", true, false)) +
                                 event_text(status("stand", false, false)));
}

TEST(ApiEvents, AWriterWaitsForTheNextEventAndSeesItsStreamDropped) {
    EventHub hub;
    const auto stream = open_stream(hub);
    ASSERT_NE(stream, nullptr);
    // Clears the event every stream starts with, so that the next two calls have nothing to return
    // at once.
    take(*stream);
    // A wait that runs out on a live stream gives an empty string, not the missing value that
    // marks a dropped one.
    EXPECT_EQ(take_pending(*stream, 10ms), std::optional<std::string>(""));
    // The event may come before or during the wait below; both orders give the same text.
    std::thread publisher([&] { publish(hub, status("walk")); });
    EXPECT_EQ(take_pending(*stream, 10s), event_text(status("walk")));
    publisher.join();
}

TEST(ApiEvents, AtMostSixteenStreamsAndAClosedOneFreesItsPlace) {
    EventHub hub;
    std::vector<std::shared_ptr<Stream>> streams;
    for (std::size_t i = 0; i < MAX_STREAMS; ++i) streams.push_back(open_stream(hub));
    for (const auto& s : streams) ASSERT_NE(s, nullptr);
    EXPECT_EQ(open_stream(hub), nullptr);
    close_stream(hub, streams[3]);
    EXPECT_EQ(open_streams(hub), MAX_STREAMS - 1);
    // The returned pointer is discarded at once, yet the place stays taken, as the next line
    // shows: close_stream frees a place, not letting go of the pointer.
    EXPECT_NE(open_stream(hub), nullptr);
    EXPECT_EQ(open_stream(hub), nullptr);
}

TEST(ApiEvents, AStreamThatFallsBehindIsDroppedAndTheOthersKeepEveryEvent) {
    EventHub hub;
    hub.last = status("stand");
    const auto stalled = open_stream(hub);
    const auto reading = open_stream(hub);
    ASSERT_NE(stalled, nullptr);
    ASSERT_NE(reading, nullptr);
    std::string seen = take(*reading);
    std::string expected = event_text(status("stand"));
    // Counts publications both to bound the loop, should no stream be dropped, and to measure
    // afterwards how much the stalled stream had been sent.
    std::size_t published = 0;
    // Each change alternates two actions, so every publication is an event.
    while (open_streams(hub) == 2 && published < 10'000) {
        const PetStatus next = status(published % 2 == 0 ? "walk" : "stand");
        publish(hub, next);
        expected += event_text(next);
        ++published;
        // Emptying this stream after each publication keeps it from falling behind, so only the
        // stalled one can reach the limit.
        seen += take(*reading);
    }
    EXPECT_EQ(open_streams(hub), 1u);
    EXPECT_EQ(take_pending(*stalled, 0ms), std::nullopt);
    // It fell behind by no more than its buffer.
    EXPECT_LE(published * event_text(status("stand")).size(), STREAM_BUFFER_BYTES + 200);
    // Includes the event whose publication got the other stream dropped.
    EXPECT_EQ(seen, expected);
    // The dropped stream's place is free again.
    EXPECT_NE(open_stream(hub), nullptr);
}

}  // namespace
