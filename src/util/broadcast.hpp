#pragma once

// A bounded broadcast channel: every receiver sees every message sent after it
// subscribed. Sending never waits: the channel keeps the newest `capacity`
// messages, and a receiver that falls further behind loses the oldest and is
// told how many it lost. The channel closes when its last sender is gone.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace util {

struct Lagged {
    std::uint64_t missed;
    bool operator==(const Lagged&) const = default;
};
struct Closed {
    bool operator==(const Closed&) const = default;
};
struct TimedOut {
    bool operator==(const TimedOut&) const = default;
};

template <typename T> using Received = std::variant<T, Lagged, Closed, TimedOut>;

namespace detail {

template <typename T> struct BroadcastState {
    explicit BroadcastState(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t capacity;
    std::deque<T> held;      // the newest messages, at most `capacity`
    std::uint64_t first = 0; // sequence number of held.front()
    std::size_t senders = 0;
    std::size_t receivers = 0;
};

} // namespace detail

template <typename T> class BroadcastReceiver;

template <typename T> class BroadcastSender {
  public:
    explicit BroadcastSender(std::size_t capacity)
        : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {
        state_->senders = 1;
    }
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    BroadcastSender& operator=(const BroadcastSender&) = delete;
    ~BroadcastSender() {
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) {
            state_->changed.notify_all();
        }
    }

    // False when nobody listens: the message is dropped.
    bool send(T message) const {
        std::lock_guard lock(state_->mutex);
        if (state_->receivers == 0) {
            return false;
        }
        state_->held.push_back(std::move(message));
        if (state_->held.size() > state_->capacity) {
            state_->held.pop_front();
            ++state_->first;
        }
        state_->changed.notify_all();
        return true;
    }

    BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <typename T> class BroadcastReceiver {
  public:
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::move(other.state_)), next_(other.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
    ~BroadcastReceiver() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            --state_->receivers;
        }
    }

    // The next message without waiting; TimedOut when there is none yet.
    Received<T> try_recv() {
        std::unique_lock lock(state_->mutex);
        return take(lock);
    }

    // Waits for the next message until `deadline` (forever when none).
    template <typename Clock = std::chrono::steady_clock>
    Received<T> recv_until(std::optional<typename Clock::time_point> deadline) {
        std::unique_lock lock(state_->mutex);
        for (;;) {
            Received<T> r = take(lock);
            if (!std::holds_alternative<TimedOut>(r)) {
                return r;
            }
            if (!deadline) {
                state_->changed.wait(lock);
            } else if (state_->changed.wait_until(lock, *deadline) == std::cv_status::timeout) {
                Received<T> last = take(lock);
                return last;
            }
        }
    }

  private:
    friend class BroadcastSender<T>;
    explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
        : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        next_ = state_->first + state_->held.size();
    }

    Received<T> take(std::unique_lock<std::mutex>&) {
        auto& s = *state_;
        if (next_ < s.first) {
            std::uint64_t missed = s.first - next_;
            next_ = s.first;
            return Lagged{missed};
        }
        std::uint64_t end = s.first + s.held.size();
        if (next_ < end) {
            return s.held[next_++ - s.first];
        }
        if (s.senders == 0) {
            return Closed{};
        }
        return TimedOut{};
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_ = 0;
};

} // namespace util
