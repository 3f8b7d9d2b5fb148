// The pet's listener, which has no thread of its own: its main loop accepts
// the connections that wait, each pass, and hands each to a connection
// thread; the threads are kept to one while requests come one at a time, and
// the update check runs on that one too.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "kirrin/api.h"
#include "tests/unit/api/api_fixture.h"
#include "tests/unit/api/eventually.h"

using namespace api_fixture;
using api_tests::eventually;

namespace {

// A starter that counts the threads it makes.
struct Counting {
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    kirrin::api::ThreadStarter starter() const {
        return [started = started](const std::function<void()>& task) {
            ++*started;
            return kirrin::api::start_detached(task);
        };
    }
};

TEST(LoopListener, ServesEveryRouteAsTheThreadedListenerDoes) {
    ScriptedLoop loop(pet_mappings(), kirrin::api::start_detached, {}, Listener::main_loop);
    EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes,
              response("200 OK", 31, R"({"action":"stand","busy":false})"));
    EXPECT_EQ(ask(loop.port(), "POST /api/play/deepthink HTTP/1.1\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(loop.with_state([](kirrin::PetState& s) { return s.current; }), "deep_think");
    EXPECT_EQ(ask(loop.port(), "GET /api/nothing\r\n\r\n").bytes.substr(0, 22), "HTTP/1.1 404 Not Found");
    StreamClient stream(loop.port(), "GET /api/events HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(stream.read_until(R"("action":"deep_think")"));
}

// Under Wine every thread holds about a megabyte for as long as it lives:
// requests one after another, and the update check before them, take one.
TEST(LoopListener, RequestsOneAfterAnotherShareOneThreadWithTheUpdateCheck) {
    const Counting counting;
    ScriptedLoop loop(pet_mappings(), counting.starter(), {}, Listener::main_loop);
    std::promise<std::thread::id> checked;
    ASSERT_TRUE(loop.with_handle([&](kirrin::api::ApiHandle& handle) {
        return kirrin::api::run_in_background(handle, [&] { checked.set_value(std::this_thread::get_id()); });
    }));
    EXPECT_NE(checked.get_future().get(), std::this_thread::get_id());
    for (int k = 0; k < 10; ++k) {
        ASSERT_TRUE(eventually([&] { return loop.idle_threads() == 1; })) << k;
        EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK") << k;
    }
    EXPECT_EQ(counting.started->load(), 1);
    // Connections at the same time still get a thread each.
    StreamClient first(loop.port(), "GET /api/events HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(first.read_until("event: status"));
    EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(counting.started->load(), 2);
}

// No connection thread: the main loop is not asked to run what would hold it up.
TEST(LoopListener, TheUpdateCheckIsNotRunOnTheMainLoop) {
    ScriptedLoop loop(
        pet_mappings(), [](const std::function<void()>&) { return false; }, {}, Listener::main_loop);
    bool ran = false;
    EXPECT_FALSE(loop.with_handle(
        [&](kirrin::api::ApiHandle& handle) { return kirrin::api::run_in_background(handle, [&] { ran = true; }); }));
    EXPECT_FALSE(ran);
    // Connections are still answered, by the main loop itself.
    EXPECT_EQ(ask(loop.port(), "GET /api/status\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK");
}

}  // namespace
