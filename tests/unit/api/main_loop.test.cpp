// The hand-off between connections and the main loop: time-outs, release,
// serving order, status publication, and connections served without a thread.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/api/api_fixture.h"

using namespace api_fixture;
using namespace std::chrono_literals;
using kirrin::TriggerResult;
using kirrin::api::ApiHandle;
using kirrin::api::ControlRequest;

namespace {

const std::string DEEP_THINK_STARTED = response("200 OK", 33, R"({"ok":true,"action":"deep_think"})");
const std::string LOOP_SILENT = response("504 Gateway Timeout", 41, R"({"ok":false,"error":"主循环无响应"})");
const std::string LOOP_GONE = response("500 Internal Server Error", 41, R"({"ok":false,"error":"主循环已退出"})");

TEST(ApiMainLoop, StalledLoopTimesOutWith504ButServesTheRequestLater) {
    ScriptedLoop loop;
    loop.stall();
    const Reply reply = ask(loop.port(), "POST /api/play/deepthink HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.bytes, LOOP_SILENT);
    EXPECT_GE(reply.took, 4900ms);
    EXPECT_EQ(loop.with_state([](kirrin::PetState& s) { return s.current; }), "stand");
    loop.resume();
    loop.wait_passes(1);
    EXPECT_EQ(loop.with_state([](kirrin::PetState& s) { return s.current; }), "deep_think");
    EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes,
              response("200 OK", 35, R"({"action":"deep_think","busy":true})"));
}

TEST(ApiMainLoop, AfterReleaseActionsAnswer500AndStatusKeepsTheLastPublished) {
    ScriptedLoop loop;
    EXPECT_EQ(ask(loop.port(), "GET /api/play/deepthink\r\n\r\n").bytes, DEEP_THINK_STARTED);
    loop.wait_passes(1);
    loop.release();
    EXPECT_EQ(ask(loop.port(), "GET /api/play/goleft\r\n\r\n").bytes, LOOP_GONE);
    EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes,
              response("200 OK", 35, R"({"action":"deep_think","busy":true})"));
    // Unknown paths are still answered by the server alone.
    EXPECT_EQ(ask(loop.port(), "GET /\r\n\r\n").bytes.substr(0, 22), "HTTP/1.1 404 Not Found");
}

TEST(ApiMainLoop, ReleaseAnswersWaitingRequestsAtOnce) {
    ScriptedLoop loop;
    loop.stall();
    auto waiting = std::async(std::launch::async, [&] { return ask(loop.port(), "GET /api/play/deepthink\r\n\r\n"); });
    loop.wait_queued(1);
    loop.release();
    const Reply reply = waiting.get();
    EXPECT_EQ(reply.bytes, LOOP_SILENT);
    EXPECT_LT(reply.took, 4s);  // the closed reply channel, not the 5-second wait
}

TEST(ApiMainLoop, ConnectionsWithoutAThreadAreServedByTheListener) {
    // The listener asks for a thread after it hands a connection over, so it may
    // still count after the last reply: the count outlives the test's frame.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    // Every other connection thread fails to start.
    ScriptedLoop loop(pet_mappings(), [attempts](const std::function<void()>& task) {
        return ++*attempts % 2 == 0 && kirrin::api::start_detached(task);
    });
    EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes,
              response("200 OK", 31, R"({"action":"stand","busy":false})"));
    EXPECT_EQ(ask(loop.port(), "GET /api/play/deepthink\r\n\r\n").bytes, DEEP_THINK_STARTED);
    EXPECT_EQ(ask(loop.port(), "GET /api/play/goleft\r\n\r\n").bytes,
              response("409 Conflict", 63, R"({"ok":false,"error":"当前动作「deep_think」尚未播完"})"));
    EXPECT_EQ(ask(loop.port(), "GET /api/nothing\r\n\r\n").bytes.substr(0, 22), "HTTP/1.1 404 Not Found");
    // The first connection found no thread (the first attempt fails) and was
    // answered all the same; the next asked for a thread again.
    EXPECT_GE(attempts->load(), 2);
}

// A loop that waits instead of polling is woken by the connection, and only
// once the request is already in the channel, so that one pass serves it.
TEST(ApiMainLoop, WakesTheLoopOnceARequestIsQueued) {
    const engine_fixture::Clips clips;
    kirrin::PetState state = engine_fixture::make_state(clips, pet_mappings());
    common::Result<kirrin::api::Socket> listener = kirrin::api::listen_loopback(0);
    ASSERT_TRUE(listener.ok()) << listener.error();
    const std::uint16_t port = kirrin::api::local_port(*listener);
    std::atomic<ApiHandle*> started = nullptr;
    std::mutex lock;
    std::condition_variable woken;
    std::vector<std::size_t> queued_at_wake;
    std::optional<ApiHandle> handle = kirrin::api::start_on(std::move(*listener), "stand", "0.0.0",
                                                            kirrin::api::start_detached, [&] {
                                                                const std::lock_guard held(lock);
                                                                queued_at_wake.push_back(
                                                                    started.load()->requests.queued());
                                                                woken.notify_all();
                                                            });
    ASSERT_TRUE(handle.has_value());
    started = &*handle;

    auto client = std::async(std::launch::async, [&] { return ask(port, "GET /api/play/deepthink\r\n\r\n"); });
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(woken.wait_for(held, 10s, [&] { return !queued_at_wake.empty(); }));
    }
    kirrin::api::serve_requests(*handle, state);  // one pass, right after the wake-up
    EXPECT_EQ(client.get().bytes, DEEP_THINK_STARTED);
    EXPECT_EQ(queued_at_wake, std::vector<std::size_t>{1});
    // Status requests queue nothing and wake nobody.
    EXPECT_EQ(ask(port, "GET /api/status\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK");
    const std::lock_guard held(lock);
    EXPECT_EQ(queued_at_wake.size(), 1u);
}

// Without sockets: a handle whose channel the test feeds itself.
struct Fed {
    kirrin::api::Sender<ControlRequest> sender;
    ApiHandle handle;
};

Fed fed_handle(const std::string& initial) {
    auto channel = kirrin::api::make_channel<ControlRequest>();
    auto shared = std::make_shared<kirrin::api::ApiShared>();
    shared->action = initial;
    return {std::move(channel.sender), ApiHandle{std::move(channel.receiver), std::move(shared), nullptr}};
}

kirrin::api::Receiver<TriggerResult> queue(Fed& fed, const std::string& event) {
    auto reply = kirrin::api::make_channel<TriggerResult>();
    EXPECT_TRUE(fed.sender.send(ControlRequest{event, std::move(reply.sender)}));
    return std::move(reply.receiver);
}

TEST(ApiMainLoop, ServesEveryQueuedRequestInArrivalOrderInOnePass) {
    const engine_fixture::Clips clips;
    kirrin::PetState state = engine_fixture::make_state(clips, pet_mappings());
    Fed fed = fed_handle("stand");
    auto first = queue(fed, "deepthink");
    auto gone = queue(fed, "goright");
    gone.close();  // its requester has given up
    auto third = queue(fed, "goleft");

    kirrin::api::serve_requests(fed.handle, state);

    const auto a = first.try_receive();
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->ok());
    EXPECT_EQ(a->value(), "deep_think");
    const auto c = third.try_receive();
    ASSERT_TRUE(c.has_value());
    ASSERT_FALSE(c->ok());
    EXPECT_EQ(c->error(), "当前动作「deep_think」尚未播完");
    EXPECT_FALSE(fed.handle.requests.try_receive().has_value());
    EXPECT_FALSE(state.auto_mode);
    // Served requests let go of their reply channels.
    EXPECT_FALSE(third.receive_for(0ms).has_value());
}

// What one end of a socket pair has been sent, once the other end's sending
// side has ended (or nothing, when it has not).
std::optional<std::string> sent_to(int fd) {
    std::string bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return bytes;
        if (n < 0) return std::nullopt;  // no end of stream: still open for sending
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The main loop answers a request's connection itself, once, ending its sending
// side so that the client has the whole reply before the connection thread
// runs again; a connection already answered (its thread gave up waiting) is
// not written to, and the thread's own answer after the loop's writes nothing.
TEST(ApiMainLoop, AnswersTheConnectionItselfUnlessItWasAnswered) {
    const engine_fixture::Clips clips;
    const struct {
        const char* name;
        bool answered_before;
        std::optional<std::string> client_gets;
    } cases[] = {
        {"not answered yet", false, DEEP_THINK_STARTED},
        {"answered by its thread", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        const kirrin::api::Socket conn(static_cast<kirrin::api::Socket::Native>(ends[0]));
        kirrin::PetState state = engine_fixture::make_state(clips, pet_mappings());
        Fed fed = fed_handle("stand");
        auto answer = std::make_shared<kirrin::api::Answer>();
        answer->conn = &conn;
        answer->given = c.answered_before;
        auto reply = kirrin::api::make_channel<TriggerResult>();
        ASSERT_TRUE(
            fed.sender.send(ControlRequest{"deepthink", std::move(reply.sender), kirrin::api::Command::play, answer}));

        kirrin::api::serve_requests(fed.handle, state);
        EXPECT_EQ(sent_to(ends[1]), c.client_gets);
        const std::optional<TriggerResult> result = reply.receiver.try_receive();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->value(), "deep_think");  // the thread still learns the result
        kirrin::api::give_answer(*answer, kirrin::api::Command::play, result);
        const std::optional<std::string> nothing_more = c.answered_before ? std::nullopt
                                                                          : std::optional<std::string>("");
        EXPECT_EQ(sent_to(ends[1]), nothing_more);
        ::close(ends[1]);
    }
}

// A client that got its reply and asks for the status at once must see the
// action its request started, not the one before.
TEST(ApiMainLoop, PublishesTheStartedActionBeforeReplying) {
    const engine_fixture::Clips clips;
    kirrin::PetState state = engine_fixture::make_state(clips, pet_mappings());
    Fed fed = fed_handle("stand");
    auto granted = queue(fed, "deepthink");
    auto refused = queue(fed, "nosuchevent");
    kirrin::api::serve_requests(fed.handle, state);
    ASSERT_TRUE(granted.try_receive().has_value());
    ASSERT_TRUE(refused.try_receive().has_value());
    const std::lock_guard held(fed.handle.shared->lock);
    EXPECT_EQ(fed.handle.shared->action, "deep_think");
    EXPECT_TRUE(fed.handle.shared->busy);
}

TEST(ApiMainLoop, PublishesActionAndBusyFromTheActionsLoopFlag) {
    const engine_fixture::Clips clips;
    const struct {
        const char* name;
        std::string current;
        bool empty_actions;
        bool busy;
    } cases[] = {
        {"looping action", "work", false, false},
        {"one-shot action", "deep_think", false, true},
        {"current is not an action", "ghost", false, false},
        {"no actions at all", "stand", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kirrin::PetState state = engine_fixture::make_state(clips, pet_mappings());
        state.current = c.current;
        if (c.empty_actions) state.mappings.actions.clear();
        Fed fed = fed_handle("stand");
        kirrin::api::publish_status(fed.handle, state);
        EXPECT_EQ(fed.handle.shared->action, c.current);
        EXPECT_EQ(fed.handle.shared->busy, c.busy);
    }
}

TEST(ApiChannel, ClosingEitherEndIsSeenByTheOther) {
    auto channel = kirrin::api::make_channel<int>();
    auto copy = channel.sender;
    EXPECT_TRUE(copy.send(1));
    EXPECT_TRUE(channel.sender.send(2));
    EXPECT_EQ(channel.receiver.try_receive(), 1);
    EXPECT_EQ(channel.receiver.try_receive(), 2);
    EXPECT_EQ(channel.receiver.try_receive(), std::nullopt);

    // With every sender gone the receiver stops waiting at once.
    { auto gone = std::move(copy); }
    { auto gone = std::move(channel.sender); }
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.receiver.receive_for(10s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);

    auto other = kirrin::api::make_channel<int>();
    other.receiver.close();
    EXPECT_FALSE(other.sender.send(3));
}

TEST(ApiChannel, ClosedReceiverDropsQueuedValuesAndTheirReplyChannels) {
    auto requests = kirrin::api::make_channel<ControlRequest>();
    auto reply = kirrin::api::make_channel<TriggerResult>();
    ASSERT_TRUE(requests.sender.send(ControlRequest{"deepthink", std::move(reply.sender)}));
    requests.receiver.close();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(reply.receiver.receive_for(10s).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

}  // namespace
