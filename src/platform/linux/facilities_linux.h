#pragma once
// Single instance on the session bus and the default-handler URL opener.
#include <gtk/gtk.h>

#include <memory>

#include "platform/services.h"

namespace velnor::linux_backend {

// The GtkApplication's bus name is the instance claim; release() gives it up.
std::unique_ptr<platform::SingleInstance> make_single_instance(GtkApplication* app);

// g_app_info_launch_default_for_uri, i.e. the handler XDG mimeapps names.
std::unique_ptr<platform::UrlOpener> make_url_opener();

}  // namespace velnor::linux_backend
