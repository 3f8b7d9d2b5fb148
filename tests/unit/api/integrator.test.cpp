// The paths for integrators over real loopback connections: the event stream,
// what would be accepted now, giving control back, and the pet's identity.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/api/api_fixture.h"

using namespace api_fixture;
using namespace std::chrono_literals;

namespace {

// Checks the paths that programs use to follow and steer the pet: its identity, the list of
// acceptable events, the return to automatic mode and the event stream. Small builders put
// together the exact JSON and chunked text that the server should send. Stream tests keep one
// growing expected string, appending each event as they cause it, and compare it with what the
// client has received from the first byte on. Event ids therefore have to follow the changes in
// order, starting at 1 for the opening state.
const std::string REFUSED = response("403 Forbidden", 50, R"({"ok":false,"error":"拒绝来自网页的请求"})");
const std::string EVENTS_HEAD =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

// One chunk of a chunked body.
std::string framed(const std::string& text) {
    // Room for a 64-bit size in hexadecimal, which is 16 digits at most, and the ending null.
    char size[24];
    // Chunk sizes are hexadecimal: the 13 bytes of "retry: 1000\n\n" are announced as "d".
    std::snprintf(size, sizeof size, "%zx", text.size());
    return std::string(size) + "\r\n" + text + "\r\n";
}

const std::string RETRY = framed("retry: 1000\n\n");
// A line that begins with a colon is a comment in an event stream. Clients skip it, so it carries
// no id and does not count as a change.
const std::string KEEP_ALIVE = framed(": keep-alive\n\n");
const std::string AT_START = R"({"type":"start"})";

std::string by_request(const std::string& path) { return R"({"type":"request","path":")" + path + "\"}"; }

// The action goes in unescaped, so it must need no JSON escaping, and the cause must already be
// JSON, such as AT_START or the result of by_request. The blank line at the end is what completes
// an event for the client.
std::string event(int id, const std::string& action, bool busy, bool automatic, const std::string& cause) {
    return framed("event: status\nid: " + std::to_string(id) + "\ndata: {\"action\":\"" + action +
                  "\",\"busy\":" + (busy ? "true" : "false") + ",\"auto\":" + (automatic ? "true" : "false") +
                  ",\"cause\":" + cause + "}\n\n");
}

const std::string FIRST = event(1, "stand", false, true, AT_START);

// An empty refusal stands for acceptance: entry("goleft", "go_left", true, "") ends in
// "accepted":true,"error":null. Any other text gives "accepted":false with that text as the error.
std::string entry(const std::string& event, const std::string& action, bool defined, const std::string& refusal) {
    return "{\"event\":\"" + event + "\",\"action\":\"" + action + "\",\"defined\":" + (defined ? "true" : "false") +
           ",\"accepted\":" + (refusal.empty() ? "true" : "false") +
           ",\"error\":" + (refusal.empty() ? "null" : "\"" + refusal + "\"") + "}";
}

// Takes the length from the body itself. size() counts bytes, so Chinese text needs no counting by
// hand.
std::string with_length(const std::string& status_line, const std::string& body) {
    return response(status_line, body.size(), body);
}

// Reads the flag from the pet's state, not from an answer of the API, so a test can tell whether a
// request changed it.
bool auto_mode(ScriptedLoop& loop) {
    return loop.with_state([](kirrin::PetState& s) { return s.auto_mode; });
}

TEST(ApiIntegrator, InfoNamesThePetItsVersionAndTheInterface) {
    ScriptedLoop loop;
    const std::string info = with_length("200 OK", R"({"name":"kirrin","version":"2.7.1","api":1})");
    EXPECT_EQ(ask(loop.port(), "GET /api/info HTTP/1.1\r\nHost: localhost:9999\r\n\r\n").bytes, info);
    EXPECT_EQ(ask(loop.port(), "POST /api/info HTTP/1.1\r\n\r\n").bytes, info);
    // Asking who the pet is, even by POST, does not count as taking control.
    EXPECT_TRUE(auto_mode(loop));
}

TEST(ApiIntegrator, ActionsTellWhatWouldBeAcceptedNowWithoutEndingAutomaticMode) {
    kirrin::Mappings m = pet_mappings();
    // With this action gone and "stand" current, one list shows all three outcomes: accepted,
    // refused because of the current action (endwork), and not defined (endwatch).
    m.actions.erase("end_watch");
    m.rules = {{"e", "rising", "work", "end_work"}};
    ScriptedLoop loop(m);
    const std::string at_root = "{\"actions\":[" + entry("goleft", "go_left", true, "") + "," +
                                entry("goright", "go_right", true, "") + "," +
                                entry("startwork", "start_work", true, "") + "," +
                                entry("endwork", "end_work", true,
                                      "当前动作「stand」不允许 endwork（需处于「work」）") +
                                "," + entry("startwatch", "start_watch", true, "") + "," +
                                entry("endwatch", "end_watch", false, "mappings.json 未定义动作：end_watch") + "," +
                                entry("deepthink", "deep_think", true, "") + "]}";
    EXPECT_EQ(ask(loop.port(), "GET /api/actions HTTP/1.1\r\n\r\n").bytes, with_length("200 OK", at_root));
    EXPECT_TRUE(auto_mode(loop));

    // No pass is awaited before asking, because the main loop makes this list from its own state,
    // not from the published status.
    loop.with_state([](kirrin::PetState& s) { s.current = "deep_think"; });
    const std::string busy = ask(loop.port(), "GET /api/actions HTTP/1.1\r\n\r\n").bytes;
    EXPECT_NE(busy.find(entry("goleft", "go_left", true, "当前动作「deep_think」尚未播完")), std::string::npos) << busy;
    // The list says what would happen without trying it: no event has replaced the current action.
    EXPECT_EQ(loop.with_state([](kirrin::PetState& s) { return s.current; }), "deep_think");
    EXPECT_TRUE(auto_mode(loop));
}

TEST(ApiIntegrator, OnlyAPostGivesControlBack) {
    ScriptedLoop loop;
    // Written out in full because of the Allow header, which follows Connection here.
    const std::string only_post =
        "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Content-Length: 54\r\nConnection: close\r\nAllow: POST\r\n\r\n" +
        std::string(R"({"ok":false,"error":"/api/auto 只接受 POST 请求"})");
    // Even a play request that is refused, here for an unknown event, ends automatic mode. The
    // rest of the test relies on that to see whether control is given back.
    EXPECT_EQ(ask(loop.port(), "GET /api/play/nonsense\r\n\r\n").bytes.substr(0, 21), "HTTP/1.1 409 Conflict");
    EXPECT_FALSE(auto_mode(loop));
    // The lower-case "post" is refused too, as method names are case-sensitive.
    for (const std::string method : {"GET", "HEAD", "PUT", "post"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(ask(loop.port(), method + " /api/auto HTTP/1.1\r\n\r\n").bytes, only_post);
        EXPECT_FALSE(auto_mode(loop));
    }
    // A loopback Host is not enough: the Origin header alone marks the request as coming from a
    // page.
    EXPECT_EQ(ask(loop.port(), "POST /api/auto HTTP/1.1\r\nHost: 127.0.0.1:9999\r\nOrigin: http://evil.example\r\n\r\n")
                  .bytes,
              REFUSED);
    EXPECT_FALSE(auto_mode(loop));
    EXPECT_EQ(ask(loop.port(), "POST /api/auto HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n").bytes,
              response("200 OK", 31, R"({"action":"stand","busy":false})"));
    EXPECT_TRUE(auto_mode(loop));
}

TEST(ApiIntegrator, NewPathsAreRefusedToPagesAndNearMissesAreUnknown) {
    ScriptedLoop loop;
    for (const std::string path : {"/api/events", "/api/actions", "/api/info", "/api/auto"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ask(loop.port(), "POST " + path + " HTTP/1.1\r\nHost: evil.example:9999\r\n\r\n").bytes, REFUSED);
        EXPECT_EQ(ask(loop.port(), "GET " + path + " HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\n").bytes, REFUSED);
        // A trailing slash makes these paths unknown, unlike the name after /api/play/, where
        // extra slashes are trimmed.
        EXPECT_EQ(ask(loop.port(), "GET " + path + "/ HTTP/1.1\r\n\r\n").bytes.substr(0, 22), "HTTP/1.1 404 Not Found");
    }
    // Neither the refused nor the unknown requests for the event path have left a stream open.
    EXPECT_EQ(open_streams(loop.shared().events), 0u);
}

TEST(ApiIntegrator, CommandsOfAStalledOrEndedLoopAnswer504And500) {
    ScriptedLoop loop;
    loop.stall();
    EXPECT_EQ(ask(loop.port(), "GET /api/actions\r\n\r\n").bytes.substr(0, 28), "HTTP/1.1 504 Gateway Timeout");
    // Released without resuming first, so the next command meets a loop that has ended, not one
    // that is slow.
    loop.release();
    EXPECT_EQ(ask(loop.port(), "POST /api/auto\r\n\r\n").bytes.substr(0, 34), "HTTP/1.1 500 Internal Server Error");
}

TEST(ApiIntegrator, AStreamStartsWithTheStateAndCarriesEachChangeWithItsIdAndCause) {
    ScriptedLoop loop;
    StreamClient stream(loop.port(), "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n");
    std::string expected = EVENTS_HEAD + RETRY + FIRST;
    ASSERT_TRUE(stream.read_until(expected)) << stream.received;

    EXPECT_EQ(ask(loop.port(), "POST /api/play//deepthink/\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK");
    // The cause holds the tidied path, not the "/api/play//deepthink/" that was sent. Automatic
    // mode is off because a play request ends it.
    expected += event(2, "deep_think", true, false, by_request("/api/play/deepthink"));
    ASSERT_TRUE(stream.read_until(expected)) << stream.received;

    // A refused request changes nothing now that automatic mode has ended: no event.
    EXPECT_EQ(ask(loop.port(), "POST /api/play/goleft\r\n\r\n").bytes.substr(0, 21), "HTTP/1.1 409 Conflict");
    // Action and cause are set in the same call, so that they go out together as the one event 3.
    loop.with_state([](kirrin::PetState& s) {
        s.current = "work";
        s.cause = {kirrin::CauseType::clip_end, "deep_think"};
    });
    expected += event(3, "work", false, false, R"({"type":"clip_end","action":"deep_think"})");
    ASSERT_TRUE(stream.read_until(expected)) << stream.received;

    EXPECT_EQ(ask(loop.port(), "POST /api/auto\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK");
    // The action is still "work"; a change of automatic mode alone is enough for a new event.
    expected += event(4, "work", false, true, by_request("/api/auto"));
    ASSERT_TRUE(stream.read_until(expected)) << stream.received;
    EXPECT_EQ(stream.received, expected);
    EXPECT_FALSE(stream.closed);

    // A stream opened now starts with the same event, under its id.
    StreamClient later(loop.port(), "GET /api/events\r\n\r\n");
    EXPECT_TRUE(later.read_until(EVENTS_HEAD + RETRY + event(4, "work", false, true, by_request("/api/auto"))))
        << later.received;
}

TEST(ApiIntegrator, SixteenStreamsAtOnceAndAGoneReaderFreesItsPlace) {
    ScriptedLoop loop;
    const std::string full = with_length("503 Service Unavailable",
                                         R"({"ok":false,"error":"事件流已达上限（16 个）"})");
    std::vector<std::unique_ptr<StreamClient>> streams;
    for (int i = 0; i < 16; ++i) {
        streams.push_back(std::make_unique<StreamClient>(loop.port(), "GET /api/events\r\n\r\n"));
        // Waiting for the first event makes sure that this stream holds its place before the next
        // one is opened.
        ASSERT_TRUE(streams.back()->read_until(FIRST)) << i;
    }
    EXPECT_EQ(ask(loop.port(), "GET /api/events\r\n\r\n").bytes, full);
    // Other paths are served as usual meanwhile.
    EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes,
              response("200 OK", 31, R"({"action":"stand","busy":false})"));

    streams.front()->close();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::unique_ptr<StreamClient> again;
    // The server may notice the closed connection only after a while, so opening is tried again
    // until the deadline.
    while (!again && std::chrono::steady_clock::now() < deadline) {
        auto attempt = std::make_unique<StreamClient>(loop.port(), "GET /api/events\r\n\r\n");
        if (attempt->read_until(FIRST, 2s)) {
            again = std::move(attempt);
        } else {
            // An attempt without a stream must have got the complete 503, not silence or a partial
            // answer.
            ASSERT_EQ(attempt->received, full);
        }
    }
    ASSERT_TRUE(again) << "the closed stream's place was never freed";
    // One closed stream frees one place, and the new stream has taken it.
    EXPECT_EQ(ask(loop.port(), "GET /api/events\r\n\r\n").bytes, full);
}

TEST(ApiIntegrator, AReaderThatStopsReadingIsDroppedAndNeverHoldsUpTheLoopOrOthers) {
    ScriptedLoop loop;
    StreamClient stalled(loop.port(), "GET /api/events\r\n\r\n", 2048);
    StreamClient reading(loop.port(), "GET /api/events\r\n\r\n");
    // The stalled reader takes its first event, then nothing more.
    ASSERT_TRUE(stalled.read_until(FIRST));
    ASSERT_TRUE(reading.read_until(FIRST));
    std::string expected = EVENTS_HEAD + RETRY + FIRST;
    int changes = 0;
    const std::string by_test = R"({"type":"rule","event":"test"})";
    // Every pass publishes a change; the loop must pass every time.
    while (open_streams(loop.shared().events) == 2 && changes < 20'000) {
        // Alternating the action makes each pass publish a real change; setting the same one again
        // would not.
        const std::string next = changes % 2 == 0 ? "work" : "stand";
        loop.with_state([&](kirrin::PetState& s) {
            s.current = next;
            s.cause = {kirrin::CauseType::rule, "test"};
        });
        loop.wait_passes(1);
        ++changes;
        // The opening state had id 1, so the first change, counted just above, has id 2.
        expected += event(1 + changes, next, false, true, by_test);
        // Empties the healthy reader's connection now and then, without waiting, so that it does
        // not fall behind and get dropped as well. The end of the expected text is only a target;
        // the result is not needed here.
        if (changes % 64 == 0) reading.read_until(expected.substr(expected.size() - 200), 0ms);
    }
    EXPECT_EQ(open_streams(loop.shared().events), 1u) << "after " << changes << " changes";
    ASSERT_TRUE(reading.read_until(expected)) << "after " << changes << " changes";
    EXPECT_EQ(reading.received, expected);
    EXPECT_FALSE(reading.closed);
    // The stalled reader finds its stream ended after what was already on its way.
    EXPECT_TRUE(stalled.read_to_end(15s));
    EXPECT_TRUE(stalled.received.starts_with(EVENTS_HEAD + RETRY + FIRST));
    // Shorter than the full text: the dropped reader missed events that the other one received.
    EXPECT_LT(stalled.received.size(), expected.size());
}

// Clients give up on a stream that is silent for 5 s (httpx by default).
TEST(ApiIntegrator, AQuietStreamGetsAKeepAliveCommentInsideFourSeconds) {
    ScriptedLoop loop;
    StreamClient stream(loop.port(), "GET /api/events\r\n\r\n");
    std::string expected = EVENTS_HEAD + RETRY + FIRST;
    ASSERT_TRUE(stream.read_until(expected));
    // The second round shows that the comment is repeated, not sent just once.
    for (int i = 0; i < 2; ++i) {
        expected += KEEP_ALIVE;
        const auto began = std::chrono::steady_clock::now();
        // Waits well beyond the limit, so that a late comment is still received and the check
        // below reports it as late.
        ASSERT_TRUE(stream.read_until(expected, 15s)) << stream.received;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 4500ms) << i;
    }
    EXPECT_EQ(stream.received, expected);
}

}  // namespace
