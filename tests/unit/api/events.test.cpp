// The event streams' hub without sockets: what each stream gets, with its ids
// and causes, the limit on streams, and a stream that stops taking its events
// being dropped alone.

#include "kirrin/api_events.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace kirrin::api;
using namespace std::chrono_literals;
using kirrin::Cause;
using kirrin::CauseType;

namespace {

// Shared by tests that need a change caused by a clip running out. The string becomes the cause's
// "action" in the JSON.
const Cause BY_CLIP_END{CauseType::clip_end, "wave"};

// The defaults describe an idle pet in automatic mode whose cause is written as {"type":"start"},
// so a test names just the fields it varies.
PetStatus status(const std::string& action, bool busy = false, bool auto_mode = true, Cause cause = {}) {
    return {action, busy, auto_mode, std::move(cause)};
}

// Takes what is pending without waiting, and removes it, so a second call returns only newer
// events. An empty list means nothing was pending, while nullopt means the stream was dropped;
// that is recorded as a failure and turned into an empty list so the test can carry on.
std::vector<std::string> take(Stream& stream) {
    std::optional<std::vector<std::string>> events = take_pending(stream, 0ms);
    EXPECT_TRUE(events.has_value()) << "the stream was dropped";
    return events.value_or(std::vector<std::string>{});
}

TEST(ApiEvents, EventsCarryTheirTypeTheirIdAndTheirCause) {
    // The texts are compared byte for byte, including field order and the blank line that ends an
    // event. The key beside "type" depends on the cause: path, event, action or id, and none for a
    // start. The last id is the largest unsigned 64-bit value, so it must not be printed as
    // signed.
    const struct {
        const char* name;
        PetStatus status;
        std::uint64_t id;
        std::string expected;
    } cases[] = {
        {"start-up", status("stand"), 1,
         "event: status\nid: 1\ndata: "
         R"({"action":"stand","busy":false,"auto":true,"cause":{"type":"start"}})"
         "\n\n"},
        {"a control request", status("deep_think", true, false, {CauseType::request, "/api/play/deepthink"}), 12,
         "event: status\nid: 12\ndata: "
         R"({"action":"deep_think","busy":true,"auto":false,"cause":{"type":"request","path":"/api/play/deepthink"}})"
         "\n\n"},
        {"a rule", status("wave", true, true, {CauseType::rule, "ide"}), 3,
         "event: status\nid: 3\ndata: "
         R"({"action":"wave","busy":true,"auto":true,"cause":{"type":"rule","event":"ide"}})"
         "\n\n"},
        {"the end of a clip", status("stand", false, true, BY_CLIP_END), 4,
         "event: status\nid: 4\ndata: "
         R"({"action":"stand","busy":false,"auto":true,"cause":{"type":"clip_end","action":"wave"}})"
         "\n\n"},
        {"another character", status("stand", false, true, {CauseType::character, "penguin"}), 5,
         "event: status\nid: 5\ndata: "
         R"({"action":"stand","busy":false,"auto":true,"cause":{"type":"character","id":"penguin"}})"
         "\n\n"},
        {"names escaped, a line feed stays on the data line",
         status("a\nb\\", false, true, {CauseType::request, "/api/play/\"x\""}), 18446744073709551615u,
         "event: status\nid: 18446744073709551615\ndata: "
         R"({"action":"a\nb\\","busy":false,"auto":true,"cause":{"type":"request","path":"/api/play/\"x\""}})"
         "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(event_text(c.status, c.id), c.expected);
    }
}

TEST(ApiEvents, AStreamStartsWithTheLastStatusAndGetsEveryChangeOnceWithTheNextId) {
    EventHub hub;
    hub.last = status("stand");
    publish_event(hub, status("walk", false, true, {CauseType::rule, "bored"}));
    const auto stream = open_stream(hub);
    ASSERT_NE(stream, nullptr);
    // Status "stand" counts as event 1, so "walk" is 2. The stream opened afterwards gets only the
    // latest event, not the history.
    EXPECT_EQ(take(*stream), std::vector{event_text(status("walk", false, true, {CauseType::rule, "bored"}), 2)});

    // No change of action, busy or automatic mode: no event, whatever the cause says.
    publish_event(hub, status("walk", false, true, BY_CLIP_END));
    // The ignored publication uses up no id either: the next real change is number 3.
    EXPECT_EQ(take(*stream), std::vector<std::string>{});
    publish_event(hub, status("wave", true));
    publish_event(hub, status("wave", true, false));  // automatic mode alone changed
    publish_event(hub, status("stand", false, false, BY_CLIP_END));
    // Changes made between two reads are queued in order and not merged into the latest one.
    EXPECT_EQ(take(*stream),
              (std::vector{event_text(status("wave", true), 3), event_text(status("wave", true, false), 4),
                           event_text(status("stand", false, false, BY_CLIP_END), 5)}));
    // A stream opened later starts with the same event, under the same id.
    const auto later = open_stream(hub);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(take(*later), std::vector{event_text(status("stand", false, false, BY_CLIP_END), 5)});
}

// A switch of character is an event even when the new root action has the old
// one's name and nothing else changed; the same switch published again is not.
TEST(ApiEvents, ASwitchOfCharacterIsAChangeWhateverItsRootIsCalled) {
    EventHub hub;
    hub.last = status("stand");
    const auto stream = open_stream(hub);
    ASSERT_NE(stream, nullptr);
    // Discards the opening event, id 1, so that the final comparison holds only the switches.
    take(*stream);
    const PetStatus penguin = status("stand", false, true, {CauseType::character, "penguin"});
    const PetStatus back = status("stand", false, true, {CauseType::character, "default"});
    // Four publications give two events: the repeated penguin has the same cause, and the clip end
    // changes neither state nor character.
    publish_event(hub, penguin);
    publish_event(hub, penguin);
    publish_event(hub, back);
    publish_event(hub, status("stand", false, true, BY_CLIP_END));
    EXPECT_EQ(take(*stream), (std::vector{event_text(penguin, 2), event_text(back, 3)}));
}

TEST(ApiEvents, AWriterWaitsForTheNextEventAndSeesItsStreamDropped) {
    EventHub hub;
    const auto stream = open_stream(hub);
    ASSERT_NE(stream, nullptr);
    take(*stream);
    // A timeout gives an empty list rather than nullopt, so a writer can tell a quiet stream from
    // a dropped one.
    EXPECT_EQ(take_pending(*stream, 10ms), std::optional(std::vector<std::string>{}));
    std::thread publisher([&] { publish_event(hub, status("walk")); });
    // The result is the same whether the publisher runs before or during the wait; ten seconds is
    // only the upper limit.
    EXPECT_EQ(take_pending(*stream, 10s), std::optional(std::vector{event_text(status("walk"), 2)}));
    // The thread uses the hub by reference, so it must end before the hub is destroyed.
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
    // The returned pointer is discarded at once, yet the next open is refused: a place is freed by
    // close_stream, not by letting go of the pointer.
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
    std::vector<std::string> seen = take(*reading);
    std::vector<std::string> expected{event_text(status("stand"), 1)};
    std::size_t published = 0;
    // The opening event already waits unread in the stalled stream, so its bytes count from the
    // start.
    std::size_t behind = expected.front().size();
    // Each change alternates two actions, so every publication is an event.
    while (open_streams(hub) == 2 && published < 10'000) {
        const PetStatus next = status(published % 2 == 0 ? "walk" : "stand");
        publish_event(hub, next);
        ++published;
        // The counter has already been raised, so the first publication gets id 2, after the
        // opening event's 1.
        expected.push_back(event_text(next, 1 + published));
        // The event that causes the drop is left out, so this stays the total that still fitted.
        if (open_streams(hub) == 2) behind += expected.back().size();
        for (std::string& e : take(*reading)) seen.push_back(std::move(e));
    }
    // Also fails if the loop stopped at its 10,000 limit with both streams still open.
    EXPECT_EQ(open_streams(hub), 1u);
    EXPECT_EQ(take_pending(*stalled, 0ms), std::nullopt);
    // It was dropped with the first event that would have taken it past its buffer.
    EXPECT_LE(behind, STREAM_BUFFER_BYTES);
    // Together the two bounds pin the drop to one exact event: the earlier ones fit, and this one
    // does not.
    EXPECT_GT(behind + expected.back().size(), STREAM_BUFFER_BYTES);
    // The reading stream also received the very event that dropped the other.
    EXPECT_EQ(seen, expected);
    // The dropped stream's place is free again.
    EXPECT_NE(open_stream(hub), nullptr);
}

}  // namespace
