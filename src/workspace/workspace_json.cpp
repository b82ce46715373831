#include "workspace/workspace_json.h"

#include <array>
#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>

namespace velnor {
namespace {

using json = nlohmann::json;

enum Field : int { kCode, kName, kBaseUrl, kChatPath, kIconUrl, kFieldCount, kOther = -1 };

constexpr std::array<std::string_view, kFieldCount> kKeys = {"code", "name", "baseUrl", "chatPath",
                                                             "iconUrl"};

Field field_of(std::string_view key) {
  for (int i = 0; i < kFieldCount; ++i)
    if (kKeys[static_cast<std::size_t>(i)] == key) return static_cast<Field>(i);
  return kOther;
}

// Collects the record while the parser walks the whole text. Shape problems
// only set `bad`; the handler keeps answering true so that the parser alone
// decides whether the text is JSON at all. Nesting is a counter: the parser
// itself keeps its own stack on the heap, so deep junk costs no native stack.
class RecordSax final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return scalar(Kind::kNull, nullptr); }
  bool boolean(bool) override { return scalar(Kind::kOther, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Kind::kOther, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::kOther, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(Kind::kOther, nullptr);
  }
  bool string(string_t& val) override { return scalar(Kind::kString, &val); }
  bool binary(binary_t&) override { return scalar(Kind::kOther, nullptr); }

  bool start_object(std::size_t) override { return open(/*object=*/true); }
  bool start_array(std::size_t) override { return open(/*object=*/false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& val) override {
    if (depth_ == 1) {
      pending_ = field_of(val);
      if (pending_ != kOther) {
        if (seen_[pending_]) bad_ = true;  // any of the five keys twice
        seen_[pending_] = true;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // Valid once the parser has accepted the whole text.
  std::optional<Workspace> record() {
    if (bad_ || !top_was_object_) return std::nullopt;
    for (int f = kCode; f <= kChatPath; ++f)
      if (!seen_[f]) return std::nullopt;
    return std::move(ws_);
  }

 private:
  enum class Kind { kNull, kString, kOther };

  bool scalar(Kind kind, string_t* val) {
    if (depth_ == 0) {
      bad_ = true;  // a bare scalar is JSON, but not a record
      return true;
    }
    if (depth_ != 1 || pending_ == kOther) return true;  // skipped value
    const Field f = pending_;
    pending_ = kOther;
    if (kind == Kind::kString) {
      std::string& s = *val;
      switch (f) {
        case kCode: ws_.code = std::move(s); break;
        case kName: ws_.name = std::move(s); break;
        case kBaseUrl: ws_.baseUrl = std::move(s); break;
        case kChatPath: ws_.chatPath = std::move(s); break;
        case kIconUrl: ws_.iconUrl = std::move(s); break;
        default: break;
      }
    } else if (kind == Kind::kNull && f == kIconUrl) {
      ws_.iconUrl.reset();
    } else {
      bad_ = true;
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0) {
      if (object)
        top_was_object_ = true;
      else
        bad_ = true;
    } else if (depth_ == 1 && pending_ != kOther) {
      bad_ = true;  // one of the five keys holding an object or array
    }
    if (depth_ == 1) pending_ = kOther;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  Field pending_ = kOther;
  std::array<bool, kFieldCount> seen_{};
  bool top_was_object_ = false;
  bool bad_ = false;
  Workspace ws_;
};

WorkspaceRead fail(WorkspaceReadFailure why) { return WorkspaceRead{std::nullopt, why}; }

}  // namespace

WorkspaceRead read_workspace_json(std::string_view text) {
  // The parser quietly skips a leading byte-order mark and stops at a NUL
  // byte as if the text ended there; neither belongs in a JSON text, so both
  // are refused before it runs.
  if (text.size() >= 1 && static_cast<unsigned char>(text[0]) == 0xEF)
    return fail(WorkspaceReadFailure::kNotJson);
  if (text.find('\0') != std::string_view::npos) return fail(WorkspaceReadFailure::kNotJson);

  RecordSax sax;
  bool well_formed = false;
  try {
    well_formed = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    well_formed = false;  // only allocation failure can get here; treat as unreadable
  }
  if (!well_formed) return fail(WorkspaceReadFailure::kNotJson);
  auto ws = sax.record();
  if (!ws) return fail(WorkspaceReadFailure::kNotWorkspace);
  return WorkspaceRead{std::move(ws), {}};
}

std::optional<Workspace> parse_workspace_json(std::string_view text) {
  return read_workspace_json(text).workspace;
}

std::string workspace_to_json(const Workspace& ws) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = ws.code;
  out["name"] = ws.name;
  out["baseUrl"] = ws.baseUrl;
  out["chatPath"] = ws.chatPath;
  out["iconUrl"] = ws.iconUrl ? nlohmann::ordered_json(*ws.iconUrl) : nullptr;
  // Records come from the reader, so their text is valid UTF-8; a record built
  // elsewhere with broken bytes is written with U+FFFD rather than throwing.
  return out.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velnor
