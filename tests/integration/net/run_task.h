#pragma once
// Runs a task on a real runtime and waits for its result, with a generous
// bound so that a hang fails the test instead of stalling the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "platform/runtime.h"
#include "support/task.h"

namespace velnor::testing {

template <typename T>
T run_task(platform::Runtime& rt, Task<T> task, std::chrono::seconds bound = std::chrono::seconds(60)) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  rt.spawn([](Task<T> t, std::shared_ptr<std::promise<T>> p) -> Task<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(t);
      p->set_value();
    } else {
      p->set_value(co_await std::move(t));
    }
  }(std::move(task), promise));
  if (future.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << "task did not finish";
    std::abort();
  }
  return future.get();
}

}  // namespace velnor::testing
