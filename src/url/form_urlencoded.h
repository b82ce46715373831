// application/x-www-form-urlencoded: the name=value&... form of queries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits a query (without '?') into decoded UTF-8 name/value pairs.
FormPairs parse_form_urlencoded(std::string_view query);

// Encodes pairs back into a query string (without '?'); spaces become '+'.
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace velnor::url
