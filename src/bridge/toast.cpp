/*
 * Builds the pieces of a desktop notification: the script that tells the page to open a channel,
 * the toast XML for the Windows backend, and the click handler that raises the main window before
 * running that script. show_toast gives the notifier a callback holding a raw pointer to the
 * context plus the optional channel, so the context must outlive any notification that can still
 * be clicked.
 */
#include "bridge/toast.h"

#include <nlohmann/json.hpp>

#include "app/main_window_ops.h"
#include "support/text_escape.h"

namespace velnor {

std::string open_channel_script(std::int64_t channel) {
  // Serializing the event name through JSON quotes it, so it lands in the script as a string
  // literal.
  const std::string event = nlohmann::json(kOpenChannelEvent).dump();
  return "window.dispatchEvent(new CustomEvent(" + event + ", { detail: { channelId: " +
         std::to_string(channel) + " } }))";
}

void show_toast(AppContext& ctx, const std::string& title, const std::string& body,
                std::optional<std::int64_t> channel) {
  AppContext* app = &ctx;
  ctx.notifier.show(title, body, [app, channel] { on_toast_activated(*app, channel); });
}

void on_toast_activated(AppContext& ctx, std::optional<std::int64_t> channel) {
  show_main_window(ctx);
  if (!channel) return;
  auto window = ctx.shell.main_window();
  if (!window) return;
  window->evaluate_script(open_channel_script(*channel));
}

std::string toast_document(const std::string& title, const std::string& body, unsigned os_major) {
  // Major version 7 or above selects "ToastGeneric"; for example 10 gives ToastGeneric and 6 gives
  // ToastText04.
  const char* tmpl = os_major >= 7 ? "ToastGeneric" : "ToastText04";
  std::string xml = "<toast duration=\"short\"><visual><binding template=\"";
  xml += tmpl;
  // Title and body pass through escape_markup_text before being placed inside the two text
  // elements.
  xml += "\"><text id=\"1\">" + escape_markup_text(title) + "</text><text id=\"2\">" + escape_markup_text(body) +
         "</text></binding></visual><audio silent=\"true\"/></toast>";
  return xml;
}

}  // namespace velnor
