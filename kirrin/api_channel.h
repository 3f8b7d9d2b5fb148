#pragma once
// An unbounded channel between threads: any number of senders, one receiver.
// Dropping the receiver closes the channel for senders and drops what was queued;
// dropping the last sender lets the receiver see the channel closed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kirrin::api {

template <class T>
struct ChannelCore {
    std::mutex lock;
    std::condition_variable arrived;
    std::condition_variable receiver_gone;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) { add(); }
    Sender(const Sender& other) : core_(other.core_) { add(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { drop(); }

    // False when the receiver has gone; the value is then dropped.
    bool send(T value) {
        if (!core_) return false;
        {
            const std::lock_guard held(core_->lock);
            if (!core_->receiver_alive) return false;
            core_->items.push_back(std::move(value));
        }
        core_->arrived.notify_one();
        return true;
    }

    // Waits at most timeout for the receiver to go; whether it has gone.
    bool wait_closed_for(std::chrono::milliseconds timeout) {
        if (!core_) return true;
        std::unique_lock held(core_->lock);
        return core_->receiver_gone.wait_for(held, timeout, [&] { return !core_->receiver_alive; });
    }

private:
    void add() {
        if (!core_) return;
        const std::lock_guard held(core_->lock);
        ++core_->senders;
    }
    void drop() {
        if (!core_) return;
        {
            const std::lock_guard held(core_->lock);
            --core_->senders;
        }
        core_->arrived.notify_all();
        core_.reset();
    }

    std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver gone(std::move(*this));
        core_ = std::move(other.core_);
        return *this;
    }
    ~Receiver() { close(); }

    // The next value without waiting; absent when the channel is empty or closed.
    std::optional<T> try_receive() {
        if (!core_) return std::nullopt;
        const std::lock_guard held(core_->lock);
        return pop();
    }

    // Waits at most timeout for a value; absent on time-out, and at once when
    // every sender has gone with nothing queued.
    std::optional<T> receive_for(std::chrono::milliseconds timeout) {
        if (!core_) return std::nullopt;
        std::unique_lock held(core_->lock);
        core_->arrived.wait_for(held, timeout, [&] { return !core_->items.empty() || core_->senders == 0; });
        return pop();
    }

    // How many values wait to be received.
    std::size_t queued() const {
        if (!core_) return 0;
        const std::lock_guard held(core_->lock);
        return core_->items.size();
    }

    // Refuses later sends and drops what is queued (closing the reply channels
    // the queued values may carry).
    void close() {
        if (!core_) return;
        std::deque<T> dropped;
        {
            const std::lock_guard held(core_->lock);
            core_->receiver_alive = false;
            dropped.swap(core_->items);
        }
        core_->receiver_gone.notify_all();
        core_.reset();
    }

private:
    std::optional<T> pop() {
        if (core_->items.empty()) return std::nullopt;
        std::optional<T> value(std::move(core_->items.front()));
        core_->items.pop_front();
        return value;
    }

    std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel() {
    auto core = std::make_shared<ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace kirrin::api
