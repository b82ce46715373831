#pragma once
// The one place where calls from other threads are carried over to the GTK
// main loop.
#include <functional>

namespace velnor::linux_backend {

// Runs `fn` on the UI thread and returns when it has run; inline when the
// caller already is the UI thread.
void run_on_ui(const std::function<void()>& fn);

// Queues `fn` for the UI thread without waiting.
void post_to_ui(std::function<void()> fn);

}  // namespace velnor::linux_backend
