#pragma once
// A value behind its own mutex. The lock is held only to copy, replace or
// mutate the value in one short call, never across I/O or a platform call, so
// two Guarded fields can never deadlock against each other.
#include <mutex>
#include <utility>

namespace velnor {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    // The old value is destroyed outside the lock: its destructor may be heavy.
    [[maybe_unused]] T old = exchange(std::move(value));
  }

  // Replaces the value and returns the previous one.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

  // Runs a short, non-blocking function on the value under the lock.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace velnor
