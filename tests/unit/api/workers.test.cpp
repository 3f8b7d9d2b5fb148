// Connection threads started ahead: reused for tasks one after another, one
// thread per task that runs at the same time, bounded when idle, and the
// caller's thread when none can be started.

#include "kirrin/api_workers.h"
#include "tests/unit/api/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using kirrin::api::MAX_IDLE_THREADS;
using kirrin::api::READY_THREADS;
using kirrin::api::ThreadStarter;
using kirrin::api::Workers;
using namespace std::chrono_literals;

namespace {

// A starter that counts the threads it makes, or refuses to make them.
struct CountingStarter {
    std::atomic<int> started{0};
    std::atomic<bool> refuse{false};
    ThreadStarter starter() {
        return [this](const std::function<void()>& task) {
            if (refuse) return false;
            ++started;
            std::thread(task).detach();
            return true;
        };
    }
};

using api_tests::eventually;

// Tasks that hold their thread until let go, as an event stream does.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> inside{0};
    void pass() {
        ++inside;
        {
            std::unique_lock held(lock);
            opened.wait(held, [&] { return open; });
        }
        --inside;  // last: once inside is 0, no task touches the gate again
    }
    void release() {
        {
            const std::lock_guard held(lock);
            open = true;
        }
        opened.notify_all();
    }
};

TEST(Workers, TasksOneAfterAnotherReuseTheirThreadsAndOneStaysReady) {
    CountingStarter counting;
    Workers workers(counting.starter());
    std::atomic<int> done{0};
    for (int k = 0; k < 50; ++k) {
        workers.run([&] { ++done; });
        ASSERT_TRUE(eventually([&] { return done == k + 1; })) << k;
        // The next task finds a thread waiting: none has to be started for it.
        ASSERT_TRUE(eventually([&] { return workers.idle() >= READY_THREADS + 1; })) << k;
    }
    EXPECT_LE(counting.started, static_cast<int>(MAX_IDLE_THREADS + 1));
}

TEST(Workers, TasksThatHoldTheirThreadDoNotHoldUpOthers) {
    CountingStarter counting;
    Workers workers(counting.starter());
    Gate gate;
    constexpr int HELD = 6;
    for (int k = 0; k < HELD; ++k) workers.run([&] { gate.pass(); });
    EXPECT_TRUE(eventually([&] { return gate.inside == HELD; }));
    std::atomic<bool> quick{false};
    workers.run([&] { quick = true; });
    EXPECT_TRUE(eventually([&] { return quick.load(); }));
    gate.release();
    EXPECT_TRUE(eventually([&] { return gate.inside == 0; }));
    // Once the held tasks are done, the threads beyond those allowed to wait end.
    EXPECT_TRUE(eventually([&] { return workers.idle() <= MAX_IDLE_THREADS; })) << workers.idle();
}

TEST(Workers, ATaskForWhichNoThreadCanBeStartedRunsOnTheCaller) {
    CountingStarter counting;
    counting.refuse = true;
    Workers workers(counting.starter());
    std::thread::id ran_on;
    workers.run([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(workers.idle(), 0u);

    // Threads again: tasks leave the caller's thread.
    counting.refuse = false;
    std::atomic<bool> elsewhere{false};
    const std::thread::id caller = std::this_thread::get_id();
    workers.run([&] { elsewhere = std::this_thread::get_id() != caller; });
    EXPECT_TRUE(eventually([&] { return elsewhere.load(); }));
}

}  // namespace
