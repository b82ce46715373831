#include "workspace/workspace_json.h"
namespace velnor {
std::optional<Workspace> parse_workspace_json(std::string_view) { return std::nullopt; }
std::string workspace_to_json(const Workspace&) { return {}; }
}  // namespace velnor
