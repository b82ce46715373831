// Loads the shared web-platform-tests URL data. The files are JSON written
// for JavaScript, whose strings may hold lone UTF-16 surrogates; those become
// U+FFFD here, which is what a browser's URL constructor sees for them.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace velnor::url::testdata {

inline std::string wpt_path(const std::string& file) {
  return std::string(VELNOR_SHARED_TESTDATA) + "/wpt-url/" + file;
}

inline std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](std::size_t at, unsigned& v) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    v = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      char c = text[i];
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    unsigned v = 0, w = 0;
    if (!hex4(i, v)) {  // some other escape: copy it whole
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (v >= 0xD800 && v <= 0xDBFF && hex4(i + 6, w) && w >= 0xDC00 && w <= 0xDFFF) {
      out.append(text, i, 12);
      i += 12;
    } else if (v >= 0xD800 && v <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text, i, 6);
      i += 6;
    }
  }
  return out;
}

inline nlohmann::json load_wpt_json(const std::string& file) {
  std::ifstream in(wpt_path(file), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + wpt_path(file));
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(ss.str()));
}

}  // namespace velnor::url::testdata
