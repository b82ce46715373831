#pragma once
// The one JSON reader and writer of the Workspace record, shared by the
// directory answer and workspace.json.
#include <optional>
#include <string>
#include <string_view>

#include "workspace/workspace.h"

namespace velnor {

// None on any failure: not one object, a required key missing, twice or not a
// string, iconUrl neither string nor null, trailing non-whitespace, invalid
// UTF-8, a byte-order mark.
std::optional<Workspace> parse_workspace_json(std::string_view text);

// Compact one-line UTF-8; keys code, name, baseUrl, chatPath, iconUrl (null
// when none); Hangul raw; "/" unescaped; no trailing newline.
std::string workspace_to_json(const Workspace& ws);

// Why a read failed. Callers of parse_workspace_json never need it; it lets
// the reader be checked against JSON conformance data, where a well-formed
// document that simply is not a record must be told apart from broken JSON.
enum class WorkspaceReadFailure {
  kNotJson,       // not one well-formed UTF-8 JSON text (a byte-order mark included)
  kNotWorkspace,  // well-formed JSON, but not exactly one valid record
};

struct WorkspaceRead {
  std::optional<Workspace> workspace;   // set on success
  WorkspaceReadFailure failure{};       // meaningful only without a workspace
};

WorkspaceRead read_workspace_json(std::string_view text);

}  // namespace velnor
