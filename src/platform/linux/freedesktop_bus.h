#pragma once
// Shared plumbing of the freedesktop services: the session bus connection and
// handing work to the UI thread (the thread that runs the default main context).
#include <gio/gio.h>

#include <functional>
#include <string>

namespace velnor::linux_backend::bus {

// The session bus, connected once; null when there is none. Never unreffed.
GDBusConnection* session();

// Runs `fn` on the UI thread: inline when called there, otherwise queued.
void on_ui_thread(std::function<void()> fn);

// Queues `fn` on the UI thread even when called there (after the current
// D-Bus reply has gone out, for example).
void post_to_ui(std::function<void()> fn);

}  // namespace velnor::linux_backend::bus
