#pragma once
// The application handle: everything a handler or task reaches. Owned by the
// process entry; lives until the process ends.
#include "app/app_state.h"
#include "app/data_folder.h"
#include "config/build_settings.h"
#include "config/permissions.h"
#include "platform/http_client.h"
#include "platform/notifier.h"
#include "platform/runtime.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace velnor {

struct AppContext {
  const BuildSettings& settings;
  AppState& state;
  DataFolder& data;
  CapabilityRegistry& capabilities;
  platform::Shell& shell;
  platform::Runtime& runtime;
  platform::HttpClient& http;
  platform::Notifier& notifier;
  platform::Autostart& autostart;
  platform::SingleInstance& single_instance;
  platform::UrlOpener& url_opener;
  platform::InstallerLauncher& installer;
};

}  // namespace velnor
