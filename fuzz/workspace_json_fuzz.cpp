// Workspace record reader (directory answers and workspace.json): never
// crashes, and whatever it accepts is written back to text it reads as equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "workspace/workspace_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = velnor::read_workspace_json(text);
  const auto ws = velnor::parse_workspace_json(text);
  if (ws.has_value() != read.workspace.has_value()) {
    std::fprintf(stderr, "the two readers disagree\n");
    std::abort();
  }
  if (!ws) return 0;
  if (!(*ws == *read.workspace)) std::abort();

  const auto json = velnor::workspace_to_json(*ws);
  const auto back = velnor::parse_workspace_json(json);
  if (!back || !(*back == *ws)) {
    std::fprintf(stderr, "round trip lost the record: %s\n", json.c_str());
    std::abort();
  }
  // The written form is canonical: writing it again changes nothing.
  if (velnor::workspace_to_json(*back) != json) std::abort();
  return 0;
}
