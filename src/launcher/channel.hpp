#pragma once
// An unbounded multi-producer, single-consumer queue. The receiver sees the end once every
// sender is gone; a send after the receiver is gone is dropped.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hv::launcher {

template <class T>
class Channel {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
      std::swap(s_, o.s_);
      return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (the value is dropped).
    bool send(T value) const {
      if (!s_) return false;
      std::lock_guard lk(s_->mu);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
      s_->cv.notify_one();
      return true;
    }
    void reset() {
      if (!s_) return;
      {
        std::lock_guard lk(s_->mu);
        if (--s_->senders == 0) s_->cv.notify_all();
      }
      s_.reset();
    }

   private:
    void attach() {
      if (!s_) return;
      std::lock_guard lk(s_->mu);
      ++s_->senders;
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!s_) return;
      std::deque<T> left;  // destroyed after the lock is released
      std::lock_guard lk(s_->mu);
      s_->receiver_alive = false;
      left.swap(s_->queue);
    }

    // Blocks for the next value; none once the queue is empty and every sender is gone.
    std::optional<T> recv() {
      std::unique_lock lk(s_->mu);
      s_->cv.wait(lk, [&] { return !s_->queue.empty() || s_->senders == 0; });
      return take(lk);
    }

    // As recv, waiting at most `timeout`; none as well when it ran out, which `timed_out` tells.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, bool& timed_out) {
      std::unique_lock lk(s_->mu);
      timed_out = !s_->cv.wait_for(lk, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
      return take(lk);
    }

   private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
      if (s_->queue.empty()) return std::nullopt;
      T v = std::move(s_->queue.front());
      s_->queue.pop_front();
      return v;
    }
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace hv::launcher
