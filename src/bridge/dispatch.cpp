/*
 * Routes a page's command by name. It reads the JSON argument body into a map of top-level values,
 * then pulls typed arguments from that map in a fixed order. TopLevelReader records each top-level
 * value with its token kind. read_args turns parser failures and non-object bodies into a reason,
 * and ArgReader turns the first missing or mistyped key into an error text. Every handled command
 * calls the reply exactly once, open_workspace from a spawned task; an unknown name gets no reply
 * and a false result.
 */
#include "bridge/dispatch.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/toast.h"
#include "bridge/tray_status.h"
#include "workspace/open_workspace.h"

namespace velnor {
namespace {

// One top-level value of the argument object as the reader saw it. Numbers
// keep their token kind: 2.0 and 1e3 arrive as floats and are refused for
// integer keys even though their value is whole.
struct ArgValue {
  enum class Kind { Null, Bool, Signed, Unsigned, Float, String, Object, Array } kind = Kind::Null;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  std::string s;

  static ArgValue of(Kind k) {
    ArgValue v;
    v.kind = k;
    return v;
  }
};

struct ParsedArgs {
  bool is_object = false;
  std::string reason;  // why the body is not an object
  std::map<std::string, ArgValue> values;  // a repeated key keeps its last value
};

// Reads only the top level of the body; nested values are skipped but still
// checked for well-formedness by the parser.
class TopLevelReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TopLevelReader(ParsedArgs& out) : out_(out) {}

  // Null also stands in for a binary value below, so neither passes as a string or an integer.
  bool null() override { return put(ArgValue{}); }
  bool boolean(bool) override { return put(ArgValue::of(ArgValue::Kind::Bool)); }
  bool number_integer(number_integer_t v) override {
    ArgValue a = ArgValue::of(ArgValue::Kind::Signed);
    a.i = v;
    return put(std::move(a));
  }
  bool number_unsigned(number_unsigned_t v) override {
    ArgValue a = ArgValue::of(ArgValue::Kind::Unsigned);
    a.u = v;
    return put(std::move(a));
  }
  bool number_float(number_float_t, const string_t&) override {
    return put(ArgValue::of(ArgValue::Kind::Float));
  }
  bool string(string_t& v) override {
    ArgValue a = ArgValue::of(ArgValue::Kind::String);
    a.s = std::move(v);
    return put(std::move(a));
  }
  bool binary(binary_t&) override { return put(ArgValue{}); }
  // The outer object only raises the flag. A nested object at depth 1 becomes an Object value for
  // the current key, and anything deeper is skipped because put ignores every depth but 1. For
  // example, {"a":{"b":1}} stores a as Object and never stores b.
  bool start_object(std::size_t) override {
    if (depth_ == 0) top_is_object_ = true;
    else put(ArgValue::of(ArgValue::Kind::Object));
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    // Keys of nested objects are ignored, so key_ keeps naming the top-level member whose value is
    // being read.
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // A top-level array reaches put at depth 0 and is dropped, leaving top_is_object_ false.
    put(ArgValue::of(ArgValue::Kind::Array));
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  bool top_is_object() const { return top_is_object_; }
  const std::string& error() const { return error_; }

 private:
  bool put(ArgValue v) {
    if (depth_ == 1) out_.values[key_] = std::move(v);
    return true;
  }
  ParsedArgs& out_;
  int depth_ = 0;
  bool top_is_object_ = false;
  std::string key_;
  std::string error_;
};

ParsedArgs read_args(std::string_view body) {
  ParsedArgs out;
  TopLevelReader reader(out);
  const bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &reader);
  if (!ok) {
    // Values read before a syntax error are discarded, so a truncated body never yields arguments.
    out.values.clear();
    out.reason = reader.error().empty() ? "the arguments are not valid JSON" : reader.error();
  } else if (!reader.top_is_object()) {
    out.values.clear();
    out.reason = "the arguments are not a JSON object";
  } else {
    out.is_object = true;
  }
  return out;
}

// Reads keys in table order; the first failing key ends the call.
class ArgReader {
 public:
  ArgReader(std::string_view command, const ParsedArgs& args) : command_(command), args_(args) {}

  std::optional<std::string> string(const char* key) {
    const ArgValue* v = find(key);
    if (!v) return std::nullopt;
    if (v->kind != ArgValue::Kind::String) return fail(key, "expected a string");
    return v->s;
  }

  std::optional<std::uint32_t> u32(const char* key) {
    const ArgValue* v = find(key);
    if (!v) return std::nullopt;
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // 4294967295 passes. 4294967296 arrives as Unsigned above max, -1 as Signed below zero and 3.0
    // as Float; all three fail.
    if (v->kind == ArgValue::Kind::Unsigned && v->u <= max) return static_cast<std::uint32_t>(v->u);
    if (v->kind == ArgValue::Kind::Signed && v->i >= 0 && static_cast<std::uint64_t>(v->i) <= max)
      return static_cast<std::uint32_t>(v->i);
    return fail(key, "expected an integer from 0 to 4294967295");
  }

  std::optional<std::int64_t> i64(const char* key) {
    const ArgValue* v = find(key);
    if (!v) return std::nullopt;
    if (v->kind == ArgValue::Kind::Signed) return v->i;
    // The parser reports non-negative integer tokens as Unsigned, so 9223372036854775808, one past
    // the int64 maximum, reaches this test and is refused.
    if (v->kind == ArgValue::Kind::Unsigned &&
        v->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(v->u);
    return fail(key, "expected an integer from -9223372036854775808 to 9223372036854775807");
  }

  // Set once a key failed; later reads are not attempted by the callers.
  const std::optional<std::string>& error() const { return error_; }

 private:
  const ArgValue* find(const char* key) {
    // After the first failure every read returns nothing, so chained reads stop without
    // overwriting the first error.
    if (error_) return nullptr;
    if (!args_.is_object) {
      fail(key, args_.reason);
      return nullptr;
    }
    auto it = args_.values.find(key);
    if (it == args_.values.end()) {
      fail(key, "missing required key");
      return nullptr;
    }
    return &it->second;
  }
  std::nullopt_t fail(const char* key, const std::string& reason) {
    // Only the first failure is kept. A missing title in desktop_notify yields: invalid argument
    // "title" for command desktop_notify: missing required key.
    if (!error_)
      error_ = "invalid argument \"" + std::string(key) + "\" for command " + std::string(command_) +
               ": " + reason;
    return std::nullopt;
  }

  std::string_view command_;
  const ParsedArgs& args_;
  std::optional<std::string> error_;
};

// Success payloads are JSON text; "null" is the literal for commands that have no result.
CommandReply null_reply() { return CommandReply{true, "null", {}}; }
CommandReply error_reply(std::string text) { return CommandReply{false, {}, std::move(text)}; }

Task<void> run_open_workspace(AppContext& ctx, std::string code, ReplyFn reply) {
  Expected<std::string> name = co_await open_workspace(ctx, std::move(code));
  // The name is dumped as a JSON string, so quotes and control characters are escaped in the
  // payload.
  if (name) reply(CommandReply{true, nlohmann::json(*name).dump(), {}});
  else reply(error_reply(name.error()));
}

}  // namespace

bool dispatch_command(AppContext& ctx, std::string_view name, std::string_view args_json, ReplyFn reply) {
  if (name == "open_workspace") {
    const ParsedArgs args = read_args(args_json);
    ArgReader in(name, args);
    auto code = in.string("code");
    if (!code) {
      reply(error_reply(*in.error()));
      return true;
    }
    // The reply is moved into the task and called when open_workspace completes, while true is
    // returned at once.
    ctx.runtime.spawn(run_open_workspace(ctx, std::move(*code), std::move(reply)));
    return true;
  }
  if (name == "desktop_notify") {
    const ParsedArgs args = read_args(args_json);
    ArgReader in(name, args);
    auto title = in.string("title");
    // Each later key is read only if the earlier one succeeded. So !channel covers a failure at
    // any of the three keys, and in.error() names the first.
    auto body = title ? in.string("body") : std::nullopt;
    auto channel = body ? in.i64("channelId") : std::nullopt;
    if (!channel) {
      reply(error_reply(*in.error()));
      return true;
    }
    // Title and body are cut to 80 and 200 code points before the toast is shown.
    show_toast(ctx, truncate_chars(*title, 80), truncate_chars(*body, 200), *channel);
    reply(null_reply());
    return true;
  }
  if (name == "desktop_set_badge") {
    const ParsedArgs args = read_args(args_json);
    ArgReader in(name, args);
    auto count = in.u32("count");
    if (!count) {
      reply(error_reply(*in.error()));
      return true;
    }
    desktop_set_badge(ctx, *count);
    reply(null_reply());
    return true;
  }
  if (name == "desktop_flash") {
    // No keys, so the body is not read at all.
    desktop_flash(ctx);
    reply(null_reply());
    return true;
  }
  return false;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  // Counts lead bytes: in valid UTF-8 every code point starts with exactly
  // one byte that is not 10xxxxxx.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) {
      // Cuts at the lead byte of code point n+1. For example, "가나다" (3 bytes each) with n = 2
      // returns its first 6 bytes. A text of n or fewer code points is returned whole.
      if (seen == n) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

}  // namespace velnor
