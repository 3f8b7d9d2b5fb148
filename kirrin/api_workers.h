#pragma once
// Connection threads started ahead of their connections: starting a thread costs
// a millisecond and more under Wine, which a request should not wait for. Every
// task still gets a thread of its own (an event stream holds its thread for as
// long as it is read); a thread whose task is done waits for the next one, and
// ends when enough others are already waiting.

#include <cstddef>
#include <functional>
#include <memory>

namespace kirrin::api {

// Runs task on a detached thread of its own; false when no thread could be made
// (task is then left to the caller).
using ThreadStarter = std::function<bool(const std::function<void()>& task)>;

// Threads ready beyond those given a task, and the most that wait idle.
inline constexpr std::size_t READY_THREADS = 1;
inline constexpr std::size_t MAX_IDLE_THREADS = 2;

struct WorkerPool;

class Workers {
public:
    explicit Workers(ThreadStarter start);

    // Runs task on a waiting thread and starts another so that one stays ready;
    // runs it on the calling thread when no thread could be started for it.
    void run(std::function<void()> task);

    // Threads waiting for a task, and those started but not yet waiting.
    std::size_t idle() const;

private:
    std::shared_ptr<WorkerPool> pool_;
    ThreadStarter start_;
};

}  // namespace kirrin::api
