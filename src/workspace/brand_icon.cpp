#include "workspace/brand_icon.h"
namespace velnor {
std::optional<std::filesystem::path> brand_icon_path(const DataFolder& data, std::string_view code) { return data.path("brand-icon-" + std::string(code) + ".png"); }
bool apply_brand_icon(AppContext&, std::string_view) { return false; }
Task<void> download_brand_icon(AppContext&, url::Url, std::optional<std::filesystem::path>) { co_return; }
}  // namespace velnor
