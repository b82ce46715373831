/*
 * Carries closures to the thread that owns GLib's default main context: run_on_ui blocks until its
 * closure has run, while post_to_ui only queues it. Each closure is wrapped on the heap and passed
 * with a free function, which GLib calls once the one-shot source is done.
 */
#include "platform/linux/ui_thread.h"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace velnor::linux_backend {
namespace {

// The waiter sleeps on cv until done, which is set under mutex only after fn returns.
struct Pending {
  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

gboolean run_pending(gpointer data) {
  auto* p = static_cast<std::shared_ptr<Pending>*>(data);
  (*p)->fn();
  {
    std::lock_guard lock((*p)->mutex);
    (*p)->done = true;
  }
  (*p)->cv.notify_all();
  return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); }

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_ui(const std::function<void()>& fn) {
  // Runs fn directly when this thread already owns the default context, with no Pending and no
  // lock.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending->fn = fn;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_pending,
                             new std::shared_ptr<Pending>(pending), free_pending);
  std::unique_lock lock(pending->mutex);
  pending->cv.wait(lock, [&] { return pending->done; });
}

void post_to_ui(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted,
                             new std::function<void()>(std::move(fn)), free_posted);
}

}  // namespace velnor::linux_backend
