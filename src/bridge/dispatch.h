#pragma once
// The native commands pages may call, with their argument rules.
#include <functional>
#include <string>
#include <string_view>

#include "app/app_context.h"

namespace velnor {

// Reply to the page: ok with a JSON value text, or an error text.
struct CommandReply {
  bool ok = true;
  std::string json;   // when ok: a JSON value ("null", "\"name\"")
  std::string error;  // when not ok
};
using ReplyFn = std::function<void(CommandReply)>;

// Runs a command that passed the permission check. Returns false (and
// touches nothing) for a name outside the command table. `args_json` is the
// raw argument body. `reply` is called exactly once, possibly later and on
// another thread (open_workspace).
bool dispatch_command(AppContext& ctx, std::string_view name, std::string_view args_json, ReplyFn reply);

// The first `n` code points of valid UTF-8 text.
std::string truncate_chars(std::string_view text, std::size_t n);

}  // namespace velnor
