#pragma once
// The async runtime on standalone Asio: a small thread pool, with timers for
// delayed work so that a sleeping task holds no thread.
#include <memory>

#include "platform/runtime.h"

namespace velnor::net {

class AsioRuntime final : public platform::Runtime {
 public:
  explicit AsioRuntime(unsigned threads = 2);
  // Stops the pool: queued work and pending timers are dropped, running work
  // is waited for.
  ~AsioRuntime() override;
  AsioRuntime(const AsioRuntime&) = delete;
  AsioRuntime& operator=(const AsioRuntime&) = delete;

  void post(std::function<void()> fn) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velnor::net
