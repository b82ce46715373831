#pragma once
// The main window: a GtkWindow holding one WebKitWebView, with the local
// page scheme, the page-to-native bridge and the navigation policy hooked in.
#include <gtk/gtk.h>

#include <memory>

#include "app/app_context.h"
#include "platform/main_window.h"
#include "platform/shell.h"

namespace velnor::linux_backend {

// UI thread.
Expected<std::shared_ptr<platform::MainWindow>> make_web_window(GtkApplication* app, AppContext& ctx,
                                                                const platform::MainWindowSpec& spec);

}  // namespace velnor::linux_backend
