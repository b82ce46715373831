// WHATWG URL parsing, serialization and origins.
//
// Input is UTF-8 (invalid sequences read as U+FFFD); every output string is
// ASCII. Failures are values (std::nullopt); nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::url {

struct Origin {  // tuple origin or opaque
  bool opaque = true;
  std::string scheme, host;  // host serialized
  std::optional<std::uint16_t> port;
  std::string serialize() const;  // "null" when opaque
  friend bool operator==(const Origin&, const Origin&) = default;
};

// Same-origin as browsers decide it for security checks: two tuple origins
// with equal scheme, host and port. An opaque origin matches nothing here
// (operator== would call two opaque origins equal by value).
bool same_origin(const Origin& a, const Origin& b);

class Url {
 public:
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  const std::string& href() const { return href_; }
  std::string scheme() const { return scheme_; }  // "https" (no colon)
  std::string username() const { return username_; }
  std::string password() const { return password_; }
  bool has_host() const { return host_.has_value(); }  // empty host counts as present
  std::string host() const { return host_.value_or(std::string()); }
  std::optional<std::uint16_t> port() const { return port_; }  // explicit, non-default
  std::optional<std::uint16_t> effective_port() const;         // explicit or the scheme's default
  std::string path() const;                                    // serialized path
  std::optional<std::string> query() const { return query_; }        // without '?'
  std::optional<std::string> fragment() const { return fragment_; }  // without '#'
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;
  Origin origin() const;

  // URL API string forms.
  std::string protocol() const;
  std::string host_and_port() const;
  std::string hostname() const { return host(); }
  std::string port_string() const;
  std::string pathname() const { return path(); }
  std::string search() const;
  std::string hash() const;

  // The address without its fragment, e.g. for comparing navigation targets.
  std::string href_without_fragment() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;
  void serialize();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // one entry holding the whole path when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// ftp 21, http 80, https 443, ws 80, wss 443; nullopt for every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);

// IDNA processing of a host name (UTS #46 ToASCII with the URL rules).
// `domain` is UTF-8. beStrict adds STD3 rules, hyphen and DNS length checks.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// Parses a host as it appears in a URL (domain, IPv4, [IPv6], or an opaque
// host for non-special schemes) and returns its serialization.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque = false);

}  // namespace velnor::url
