/*
 * Implements platform::Runtime over an asio thread pool: post queues work on the pool, post_after
 * arms a steady timer whose handler runs the work, and the destructor stops and joins the pool. A
 * requested thread count of zero becomes one.
 */
#include "net/asio_runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace velnor::net {

struct AsioRuntime::Impl {
  explicit Impl(unsigned threads) : pool(threads) {}
  asio::thread_pool pool;
};

AsioRuntime::AsioRuntime(unsigned threads) : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

AsioRuntime::~AsioRuntime() {
  impl_->pool.stop();
  impl_->pool.join();
}

void AsioRuntime::post(std::function<void()> fn) {
  asio::post(impl_->pool, [fn = std::move(fn)] { fn(); });
}

void AsioRuntime::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool.get_executor(), delay);
  // The handler keeps the timer alive until it fires.
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    // A cancelled or aborted wait, as when the pool is stopped, skips the work.
    if (!ec) fn();
  });
}

}  // namespace velnor::net
