// The URL parser: one pass over the input's code points through the states of
// the WHATWG URL parsing algorithm, producing a record that is serialized once.
#include "url/url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/text.h"

namespace velnor::url {

using detail::EncodeSet;
using detail::append_percent_encoded;
using detail::append_utf8;
using detail::is_ascii_alnum;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

namespace {

// Sentinel that at() returns past the end. It lies above every code point decode_utf8 can produce,
// so no input character equals it.
constexpr char32_t kEof = 0xFFFFFFFF;

// Matches exactly two characters, a letter followed by ':' or '|', such as "C|". The normalized
// form accepts only ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// Lowercases only a, so b must already be lowercase; "%2E" matches "%2e".
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::ascii_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

// Path buffers are already percent-encoded when checked, so the "%2e" spellings count as dots too.
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// Covers every code point up to U+0020, that is all C0 controls and space.
bool is_c0_or_space(char32_t c) { return c <= 0x20; }

}  // namespace

// Used to drop a port equal to the scheme default while parsing and to fill effective_port. "file"
// and non-special schemes have none.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Holds the input as code points plus the record being built. run() trims in_ in place and moves
// url_ out, so a second call would not start from the original input.
class Parser {
 public:
  Parser(std::u32string input, const Url* base) : in_(std::move(input)), base_(base) {}

  std::optional<Url> run();

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // Any index at or past the end reads as kEof, so states can peek one ahead without bounds
  // checks.
  char32_t at(std::size_t i) const { return i < in_.size() ? in_[i] : kEof; }
  // "remaining" is everything after the current code point.
  bool remaining_starts_with(char32_t c) const { return at(pointer_ + 1) == c; }
  bool starts_with_windows_drive_letter(std::size_t from) const {
    if (from + 1 >= in_.size()) return false;
    if (!is_ascii_alpha(in_[from]) || (in_[from + 1] != ':' && in_[from + 1] != '|')) return false;
    if (from + 2 == in_.size()) return true;
    char32_t c = in_[from + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
  }
  bool special() const { return special_; }
  // Keeps special_ in step with scheme_, so the scheme should be assigned only through here.
  void set_scheme(std::string s) {
    url_.scheme_ = std::move(s);
    special_ = is_special_scheme(url_.scheme_);
  }
  // A file path holding just a normalized drive letter such as "C:" is never popped, so ".."
  // cannot climb above the drive.
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  // Requires a non-null base_. It is reached only from states entered after kNoScheme or the
  // scheme check has confirmed a base.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::u32string in_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  // Index of the current code point. States may move it forward to skip characters, or back as
  // kAuthority does.
  std::size_t pointer_ = 0;
};

std::optional<Url> Parser::run() {
  // Leading and trailing C0 controls and spaces go; tabs and newlines
  // anywhere are dropped, as browsers do for pasted addresses.
  {
    // Trims by index first and copies only when needed: untouched input is not copied, and tab and
    // newline removal happens in the same pass as the trim.
    std::size_t b = 0, e = in_.size();
    while (b < e && is_c0_or_space(in_[b])) ++b;
    while (e > b && is_c0_or_space(in_[e - 1])) --e;
    bool has_tab_or_newline = false;
    for (std::size_t i = b; i < e && !has_tab_or_newline; ++i) {
      has_tab_or_newline = in_[i] == '\t' || in_[i] == '\n' || in_[i] == '\r';
    }
    if (!has_tab_or_newline) {
      if (b != 0 || e != in_.size()) in_ = in_.substr(b, e - b);
    } else {
      std::u32string cleaned;
      cleaned.reserve(e - b);
      for (std::size_t i = b; i < e; ++i) {
        char32_t c = in_[i];
        if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
      }
      in_ = std::move(cleaned);
    }
  }

  State state = State::kSchemeStart;
  std::string buffer;
  // at_sign_seen and password_token_seen persist across '@' signs in the authority.
  // inside_brackets stops a ':' inside an IPv6 literal from starting the port.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // pointer_ is unsigned; "decrease by one" is expressed by `again = true`,
  // which re-runs the loop on the same code point instead.
  for (pointer_ = 0;; ++pointer_) {
    // again re-enters the switch on the same pointer_, possibly after the state moved pointer_
    // itself.
    bool again = false;
    do {
      again = false;
      const char32_t c = at(pointer_);
      switch (state) {
        case State::kSchemeStart:
          if (c != kEof && is_ascii_alpha(c)) {
            buffer.push_back(static_cast<char>(detail::ascii_lower(c)));
            state = State::kScheme;
          } else {
            state = State::kNoScheme;
            again = true;
          }
          break;

        case State::kScheme:
          if (c != kEof && (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.')) {
            buffer.push_back(static_cast<char>(detail::ascii_lower(c)));
          } else if (c == ':') {
            set_scheme(std::move(buffer));
            buffer.clear();
            if (url_.scheme_ == "file") {
              state = State::kFile;
            } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
              state = State::kSpecialRelativeOrAuthority;
            } else if (special()) {
              state = State::kSpecialAuthoritySlashes;
            } else if (remaining_starts_with('/')) {
              state = State::kPathOrAuthority;
              // Skips the first slash here, and the loop increment then moves past it, so
              // kPathOrAuthority sees the character after it.
              ++pointer_;
            } else {
              url_.opaque_path_ = true;
              // An opaque path is a single segment that kOpaquePath appends to directly.
              url_.path_.assign(1, std::string());
              state = State::kOpaquePath;
            }
          } else {
            buffer.clear();
            state = State::kNoScheme;
            // With no valid scheme the parse restarts at the first code point as scheme-less
            // input, as for "foo/bar" against a base.
            pointer_ = 0;
            again = true;
          }
          break;

        case State::kNoScheme:
          // Without a base, or with an opaque-path base and anything but a fragment, there is
          // nothing to resolve against.
          if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return std::nullopt;
          // Only a fragment can be attached to an opaque-path base: "#x" against "mailto:a" keeps
          // its path and query and replaces the fragment.
          if (base_->opaque_path_ && c == '#') {
            set_scheme(base_->scheme_);
            url_.opaque_path_ = true;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (base_->scheme_ != "file") {
            state = State::kRelative;
            again = true;
          } else {
            state = State::kFile;
            again = true;
          }
          break;

        case State::kSpecialRelativeOrAuthority:
          // Two slashes start a new authority; anything else is taken relative to the base.
          if (c == '/' && remaining_starts_with('/')) {
            state = State::kSpecialAuthorityIgnoreSlashes;
            ++pointer_;
          } else {
            state = State::kRelative;
            again = true;
          }
          break;

        case State::kPathOrAuthority:
          if (c == '/') {
            state = State::kAuthority;
          } else {
            state = State::kPath;
            again = true;
          }
          break;

        case State::kRelative:
          set_scheme(base_->scheme_);
          if (c == '/' || (special() && c == '\\')) {
            state = State::kRelativeSlash;
          } else {
            copy_authority_from_base();
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_ = std::string();
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_ = std::string();
              state = State::kFragment;
            } else if (c != kEof) {
              url_.query_.reset();
              // Any other character replaces the last base segment; "c" against path "/a/b" gives
              // "/a/c".
              shorten_path();
              state = State::kPath;
              again = true;
            }
          }
          break;

        case State::kRelativeSlash:
          if (special() && (c == '/' || c == '\\')) {
            state = State::kSpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::kAuthority;
          } else {
            // A single slash keeps the base authority but starts a fresh path.
            copy_authority_from_base();
            state = State::kPath;
            again = true;
          }
          break;

        case State::kSpecialAuthoritySlashes:
          state = State::kSpecialAuthorityIgnoreSlashes;
          // Two slashes are consumed together. Otherwise the current character is re-read, so
          // "http:example.com" still reaches the authority.
          if (c == '/' && remaining_starts_with('/')) {
            ++pointer_;
          } else {
            again = true;
          }
          break;

        case State::kSpecialAuthorityIgnoreSlashes:
          // Any run of extra slashes or backslashes is skipped before the authority.
          if (c != '/' && c != '\\') {
            state = State::kAuthority;
            again = true;
          }
          break;

        case State::kAuthority:
          if (c == '@') {
            // A second '@' makes the earlier one part of the userinfo, so for "a@b@host" the
            // username becomes "a%40b".
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            // buffer holds raw UTF-8 of the code points seen so far.
            for (char32_t cp : detail::decode_utf8(buffer)) {
              // Only the first ':' splits username from password. Later ones are escaped, so
              // "u:p:q@" gives password "p%3Aq".
              if (cp == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_percent_encoded(password_token_seen ? url_.password_ : url_.username_, cp,
                                     EncodeSet::kUserinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return std::nullopt;
            std::size_t cps = 0;
            // Counts code points in the UTF-8 buffer by skipping continuation bytes, so pointer_
            // moves back by code points. With buffer "host" at '/', pointer_ returns to 'h' and
            // kHost re-reads it.
            for (char b : buffer) cps += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
            pointer_ -= cps;  // back to the first code point after the userinfo
            buffer.clear();
            state = State::kHost;
            again = true;
          } else {
            append_utf8(buffer, c);
          }
          break;

        case State::kHost:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return std::nullopt;
            // The result of parse_host becomes the host, and a failure there fails the whole
            // parse. A port needs a non-empty host for every scheme.
            auto host = parse_host(buffer, !special());
            if (!host) return std::nullopt;
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::kPort;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            // Only special schemes reject an empty host here; non-special ones pass the empty
            // buffer on to parse_host.
            if (special() && buffer.empty()) return std::nullopt;
            auto host = parse_host(buffer, !special());
            if (!host) return std::nullopt;
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
            again = true;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            append_utf8(buffer, c);
          }
          break;

        case State::kPort:
          if (c != kEof && is_ascii_digit(c)) {
            buffer.push_back(static_cast<char>(c));
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                // Checking after every digit keeps the value below 655360, so long digit runs
                // cannot overflow. Leading zeros are accepted, so "0080" is 80.
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                if (port > 65535) return std::nullopt;
              }
              auto def = default_port(url_.scheme_);
              if (def && *def == port) {
                url_.port_.reset();
              } else {
                url_.port_ = static_cast<std::uint16_t>(port);
              }
              buffer.clear();
            }
            state = State::kPathStart;
            again = true;
          } else {
            // Any other character, such as the letter in "x:8a", fails.
            return std::nullopt;
          }
          break;

        case State::kFile:
          set_scheme("file");
          // file URLs always get a host, which stays empty unless a later state sets it.
          url_.host_ = std::string();
          if (c == '/' || c == '\\') {
            state = State::kFileSlash;
          } else if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_ = std::string();
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_ = std::string();
              state = State::kFragment;
            } else if (c != kEof) {
              url_.query_.reset();
              // A drive letter at this point replaces the whole base path instead of only its last
              // segment.
              if (!starts_with_windows_drive_letter(pointer_)) {
                shorten_path();
              } else {
                url_.path_.clear();
              }
              state = State::kPath;
              again = true;
            }
          } else {
            state = State::kPath;
            again = true;
          }
          break;

        case State::kFileSlash:
          if (c == '/' || c == '\\') {
            state = State::kFileHost;
          } else {
            if (base_ != nullptr && base_->scheme_ == "file") {
              url_.host_ = base_->host_;
              if (!starts_with_windows_drive_letter(pointer_) && !base_->path_.empty() &&
                  is_normalized_windows_drive_letter(base_->path_[0])) {
                url_.path_.push_back(base_->path_[0]);
              }
            }
            state = State::kPath;
            again = true;
          }
          break;

        case State::kFileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            if (is_windows_drive_letter(buffer)) {
              // Kept in buffer: the path state takes it as the first segment.
              state = State::kPath;
            } else if (buffer.empty()) {
              url_.host_ = std::string();
              state = State::kPathStart;
            } else {
              auto host = parse_host(buffer, false);
              if (!host) return std::nullopt;
              // localhost is stored as the empty host.
              if (*host == "localhost") host->clear();
              url_.host_ = std::move(*host);
              buffer.clear();
              state = State::kPathStart;
            }
            again = true;
          } else {
            append_utf8(buffer, c);
          }
          break;

        case State::kPathStart:
          if (special()) {
            state = State::kPath;
            // Special schemes consume one leading slash or backslash; any other character is
            // re-read as the start of the first segment.
            if (c != '/' && c != '\\') again = true;
          } else if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            state = State::kPath;
            // For non-special schemes a leading '/' is consumed, and end of input leaves the path
            // empty.
            if (c != '/') again = true;
          }
          break;

        case State::kPath:
          if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (special() && c == '\\');
            // A final ".." or "." with no slash after it adds an empty segment so the path keeps
            // its trailing '/'; "/a/b/.." gives "/a/".
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) url_.path_.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              url_.path_.emplace_back();
            } else if (!is_single_dot(buffer)) {
              // Only the first segment of a file path is normalized, turning "C|" into "C:".
              if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              url_.path_.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url_.query_ = std::string();
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_ = std::string();
              state = State::kFragment;
            }
          } else {
            append_percent_encoded(buffer, c, EncodeSet::kPath);
          }
          break;

        case State::kOpaquePath:
          if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (c == ' ') {
            // A space right before '?' or '#' would be lost as trailing
            // whitespace if the query or fragment were later removed.
            if (remaining_starts_with('?') || remaining_starts_with('#')) {
              url_.path_[0] += "%20";
            } else {
              url_.path_[0].push_back(' ');
            }
          } else if (c != kEof) {
            // Opaque paths escape only C0 controls, DEL and non-ASCII.
            append_percent_encoded(url_.path_[0], c, EncodeSet::kC0Control);
          }
          break;

        case State::kQuery:
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            // Every transition into kQuery sets query_ first, so the dereference has a value.
            // Special schemes also escape the apostrophe.
            append_percent_encoded(*url_.query_, c, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          }
          break;

        case State::kFragment:
          // Every transition into kFragment sets fragment_ first.
          if (c != kEof) append_percent_encoded(*url_.fragment_, c, EncodeSet::kFragment);
          break;
      }
    } while (again);
    // The EOF pass runs at pointer_ == in_.size() and then the loop ends; an empty input gets just
    // that one pass.
    if (pointer_ >= in_.size()) break;
  }
  // href_ is built once, here; href_without_fragment and other readers of href_ depend on it.
  url_.serialize();
  return std::move(url_);
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // Input bytes are decoded with U+FFFD replacement first, so invalid UTF-8 alone never fails the
  // parse.
  Parser parser(detail::decode_utf8(input), base);
  return parser.run();
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  // The base string is parsed without a base, and if that fails the whole call fails.
  auto b = parse(base, nullptr);
  if (!b) return std::nullopt;
  return parse(input, &*b);
}

void Url::serialize() {
  std::string out = scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    // The userinfo is written when either part is non-empty; the ':' is written only when the
    // password is non-empty.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without this, "web+demo:/.//not-a-host/" would reparse with a host.
    out += "/.";
  }
  out += path();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  href_ = std::move(out);
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<std::uint16_t> Url::effective_port() const {
  // Falls back to the scheme default, which parsing removed from port_.
  if (port_) return port_;
  return default_port(scheme_);
}

std::string Url::path() const {
  // An opaque path is returned as-is. Otherwise each segment gets a leading '/', and an empty list
  // gives "".
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host_and_port() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::port_string() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::search() const {
  // An empty query returns "" just as no query does, so "x?" and "x" look the same here although
  // their href_ values differ.
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

std::string Url::href_without_fragment() const {
  if (!fragment_) return href_;
  // Cuts the fragment and its '#' from the end of href_, where serialize always writes them; this
  // holds only after serialize has run.
  return href_.substr(0, href_.size() - fragment_->size() - 1);
}

Origin Url::origin() const {
  if (scheme_ == "blob") {
    // blob:https://site/uuid belongs to the site that made it; any other
    // blob: address has an origin nobody else can share.
    auto inner = Url::parse(path());
    // Only http and https inner URLs pass their origin through.
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return Origin{};
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    Origin o;
    o.opaque = false;
    o.scheme = scheme_;
    o.host = host_.value_or(std::string());
    o.port = port_;
    return o;
  }
  return Origin{};  // file: and everything else
}

// An opaque origin never counts as same, even compared with itself.
bool same_origin(const Origin& a, const Origin& b) { return !a.opaque && !b.opaque && a == b; }

std::string Origin::serialize() const {
  // Opaque origins serialize as "null".
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) {
    out.push_back(':');
    out += std::to_string(*port);
  }
  return out;
}

}  // namespace velnor::url
