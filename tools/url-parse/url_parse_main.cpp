// url-parse: reads one JSON object per line, {"input": "...", "base": "..."|null},
// and prints one JSON object per line with the URL API components, or
// {"failure": true}. Lines that are not such objects get {"error": "..."}.
//
//   echo '{"input":"../x","base":"https://corp.example/a/b"}' | url-parse
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using velnor::url::Url;

ordered_json describe(const Url& u) {
  return ordered_json{{"href", u.href()},         {"origin", u.origin().serialize()},
              {"protocol", u.protocol()}, {"username", u.username()},
              {"password", u.password()}, {"host", u.host_and_port()},
              {"hostname", u.hostname()}, {"port", u.port_string()},
              {"pathname", u.pathname()}, {"search", u.search()},
              {"hash", u.hash()}};
}

ordered_json handle(const std::string& line) {
  // A line that is not valid JSON (including invalid UTF-8 inside strings)
  // is reported, not skipped, so outputs stay aligned with inputs.
  json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object() || !request.contains("input") || !request.at("input").is_string()) {
    return ordered_json{{"error", "expected {\"input\": string, \"base\": string or null}"}};
  }
  const std::string input = request.at("input").get<std::string>();
  std::optional<Url> url;
  if (request.contains("base") && request.at("base").is_string()) {
    url = Url::parse(input, std::string_view(request.at("base").get<std::string>()));
  } else if (request.contains("base") && !request.at("base").is_null()) {
    return ordered_json{{"error", "\"base\" must be a string or null"}};
  } else {
    url = Url::parse(input);
  }
  if (!url) return ordered_json{{"failure", true}};
  return describe(*url);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << handle(line).dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
  }
  return 0;
}
