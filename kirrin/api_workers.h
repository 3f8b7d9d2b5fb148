#pragma once
// Connection threads kept for the next connection: starting a thread costs a
// millisecond and more under Wine, which a request should not wait for, and
// every thread there holds about a megabyte for as long as it lives (the last
// to end, until the next one ends). So a thread whose task is done waits for
// the next one, and ends when another is already waiting; none is started
// ahead. Every task still gets a thread of its own (an event stream holds its
// thread for as long as it is read): one that comes while every thread is
// busy waits for a new one to start.

#include <cstddef>
#include <functional>
#include <memory>

namespace kirrin::api {

// Runs task on a detached thread of its own; false when no thread could be made
// (task is then left to the caller).
using ThreadStarter = std::function<bool(const std::function<void()>& task)>;

// Threads ready beyond those given a task, and the most that wait idle.
inline constexpr std::size_t READY_THREADS = 0;
inline constexpr std::size_t MAX_IDLE_THREADS = 1;

struct WorkerPool;

class Workers {
public:
    explicit Workers(ThreadStarter start);

    // Runs task on a waiting thread, or on one started for it; on the calling
    // thread when no thread could be started for it.
    void run(std::function<void()> task);

    // The same for a task that must not hold up the caller: false, and task
    // dropped, when no thread could be started for it.
    bool run_elsewhere(std::function<void()> task);

    // Threads waiting for a task, and those started but not yet waiting.
    std::size_t idle() const;

private:
    // run's, with the task that no thread would take handed back (none: a thread took it).
    std::function<void()> dispatch(std::function<void()> task);

    std::shared_ptr<WorkerPool> pool_;
    ThreadStarter start_;
};

}  // namespace kirrin::api
