#pragma once
// The local page scheme and the page-to-native bridge of the web view.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "app/app_context.h"

namespace velnor::linux_backend {

// Registers the asset and IPC schemes on `web` (secure; the IPC scheme also
// CORS-enabled). `main_view` names the main window's view: only its calls are
// calls of the window "main".
void register_schemes(WebKitWebContext* web, AppContext& ctx, std::function<WebKitWebView*()> main_view);

// The script injected into every frame: window.__velnor_ipc.invoke(command, args).
std::string bridge_script();

}  // namespace velnor::linux_backend
