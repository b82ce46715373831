#pragma once
// The company's own icon for the window and the tray, with a per-code cache.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "support/task.h"
#include "url/url.h"

namespace velnor {

inline constexpr std::size_t kMaxBrandIconBytes = 524288;
inline constexpr std::uint32_t kMaxBrandIconSide = 1024;

std::optional<std::filesystem::path> brand_icon_path(const DataFolder& data, std::string_view code);

// Decodes PNG bytes, checks the size, sets the window icon, stores it and
// refreshes the tray. True when taken over.
bool apply_brand_icon(AppContext& ctx, std::string_view png_bytes);

Task<void> download_brand_icon(AppContext& ctx, url::Url icon_url,
                               std::optional<std::filesystem::path> cache_path);

}  // namespace velnor
