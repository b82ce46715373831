#pragma once
// The async runtime: worker threads that run background tasks, and timers.
// Product code only spawns tasks and awaits sleeps; a test double drives the
// same code on a virtual clock.
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "support/task.h"

namespace velnor::platform {

class Runtime {
 public:
  virtual ~Runtime() = default;

  // Any thread. Runs `fn` soon on a worker thread, never inline.
  virtual void post(std::function<void()> fn) = 0;

  // Any thread. Runs `fn` on a worker thread once `delay` has passed; a timer,
  // not a blocked thread.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

  // Any thread. Starts `task` detached on a worker thread; nobody awaits it.
  void spawn(Task<void> task) {
    auto holder = std::make_shared<Task<void>>(std::move(task));
    post([holder] { holder->start_detached(); });
  }

  // Awaitable from a task: resumes on a worker thread after `delay`.
  auto sleep(std::chrono::milliseconds delay) {
    struct Awaiter {
      Runtime& rt;
      std::chrono::milliseconds delay;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) {
        rt.post_after(delay, [h] { h.resume(); });
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this, delay};
  }
};

}  // namespace velnor::platform
