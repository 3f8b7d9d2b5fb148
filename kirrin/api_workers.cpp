#include "kirrin/api_workers.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace kirrin::api {

struct WorkerPool {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::function<void()>> tasks;
    std::size_t waiting = 0;   // threads blocked on arrived
    std::size_t starting = 0;  // threads started that do not wait yet
};

namespace {

// Threads that will take a task without one being started, less the tasks that
// none will take yet (then negative).
std::ptrdiff_t surplus(const WorkerPool& pool) {
    return static_cast<std::ptrdiff_t>(pool.waiting + pool.starting) - static_cast<std::ptrdiff_t>(pool.tasks.size());
}

void work(const std::shared_ptr<WorkerPool>& pool) {
    std::unique_lock held(pool->lock);
    --pool->starting;
    for (;;) {
        ++pool->waiting;
        pool->arrived.wait(held, [&] { return !pool->tasks.empty(); });
        --pool->waiting;
        std::function<void()> task = std::move(pool->tasks.front());
        pool->tasks.pop_front();
        held.unlock();
        task();
        task = nullptr;  // what it holds (a connection) goes now, not at the next task
        held.lock();
        if (surplus(*pool) >= static_cast<std::ptrdiff_t>(MAX_IDLE_THREADS)) return;
    }
}

}  // namespace

Workers::Workers(ThreadStarter start) : pool_(std::make_shared<WorkerPool>()), start_(std::move(start)) {}

void Workers::run(std::function<void()> task) {
    if (std::function<void()> left = dispatch(std::move(task))) left();
}

bool Workers::run_elsewhere(std::function<void()> task) { return !dispatch(std::move(task)); }

std::function<void()> Workers::dispatch(std::function<void()> task) {
    std::size_t to_start = 0;
    {
        const std::lock_guard held(pool_->lock);
        pool_->tasks.push_back(std::move(task));
        const std::ptrdiff_t wanted = static_cast<std::ptrdiff_t>(READY_THREADS) - surplus(*pool_);
        to_start = wanted > 0 ? static_cast<std::size_t>(wanted) : 0;
        pool_->starting += to_start;
    }
    pool_->arrived.notify_one();
    for (std::size_t k = 0; k < to_start; ++k) {
        const std::shared_ptr<WorkerPool> pool = pool_;
        if (start_([pool] { work(pool); })) continue;
        // No thread could be made: a task that no thread will take goes back.
        std::function<void()> left;
        {
            const std::lock_guard held(pool_->lock);
            pool_->starting -= to_start - k;
            if (surplus(*pool_) < 0) {
                left = std::move(pool_->tasks.back());
                pool_->tasks.pop_back();
            }
        }
        return left;
    }
    return nullptr;
}

std::size_t Workers::idle() const {
    const std::lock_guard held(pool_->lock);
    return pool_->waiting + pool_->starting;
}

}  // namespace kirrin::api
