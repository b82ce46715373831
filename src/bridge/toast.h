#pragma once
// Desktop notifications and what clicking one does.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_context.h"

namespace velnor {

inline constexpr const char* kOpenChannelEvent = "velnor-desktop:open-channel";

// window.dispatchEvent(new CustomEvent("velnor-desktop:open-channel", { detail: { channelId: N } }))
std::string open_channel_script(std::int64_t channel);

// Shows one silent notification; never reports failure.
void show_toast(AppContext& ctx, const std::string& title, const std::string& body,
                std::optional<std::int64_t> channel);

// Shows the main window, then opens the channel in the page when there is one.
void on_toast_activated(AppContext& ctx, std::optional<std::int64_t> channel);

// The toast XML document of the Windows backend (template by OS major version).
std::string toast_document(const std::string& title, const std::string& body, unsigned os_major);

}  // namespace velnor
