// What the workspace rules, the navigation policy and the permission check
// rely on: how addresses from servers and pages reduce to origins.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace velnor::url {
namespace {

Origin origin_of(const char* address) {
  auto u = Url::parse(address);
  EXPECT_TRUE(u.has_value()) << address;
  return u ? u->origin() : Origin{};
}

TEST(Origin, SameOriginTable) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  const Row rows[] = {
      {"https://corp.example/a", "https://corp.example:443/b", true},
      {"https://corp.example", "HTTPS://CORP.EXAMPLE/x?y#z", true},
      {"https://corp.example", "https://user:pw@corp.example/", true},
      {"https://corp.example", "https://corp.ex\tample/", true},           // tabs and newlines are dropped
      {"https://corp.example", "https://corp%2Eexample/", true},           // percent-decoded before IDNA
      {"https://corp.example", "https://\xEF\xBD\x83orp.example/", true},  // fullwidth c folds to c
      {"https://corp.example", "http://corp.example", false},
      {"https://corp.example", "https://corp.example:8443", false},
      {"https://corp.example", "https://corp.example./", false},  // trailing dot is another host string
      {"https://corp.example", "https://sub.corp.example", false},
      {"https://corp.example", "wss://corp.example", false},
      {"http://corp.example", "http://corp.example:80/", true},
      {"ws://corp.example", "ws://corp.example:80/", true},
      {"https://127.0.0.1", "https://0x7f.1/", true},  // legacy IPv4 spellings
      {"https://127.0.0.1", "https://2130706433/", true},
      {"https://127.0.0.1", "https://0177.0.0.1/", true},
      {"https://[::1]", "https://[0:0::1]:443/", true},
      {"https://corp.example", "blob:https://corp.example/6c3a-uuid", true},
      {"https://corp.example", "blob:http://corp.example/6c3a-uuid", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(same_origin(origin_of(r.a), origin_of(r.b)), r.same) << r.a << " vs " << r.b;
  }
}

TEST(Origin, HostileLinksNameTheRealHost) {
  struct Row {
    const char* input;
    const char* host;
  };
  const Row rows[] = {
      {"https://corp.example@evil.example/", "evil.example"},
      {"https://corp.example:443@evil.example/", "evil.example"},
      {"https://evil.example\\@corp.example/", "evil.example"},  // '\' ends the authority for special schemes
      {"https://evil.example#@corp.example/", "evil.example"},
      {"https://evil.example?@corp.example/", "evil.example"},
      {"https://a@b@evil.example/", "evil.example"},
      {"https:evil.example/", "evil.example"},
      {"https:/\\evil.example/", "evil.example"},
      {" \x01https://evil.example/ ", "evil.example"},
      {"https://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
  };
  for (const auto& r : rows) {
    auto u = Url::parse(r.input);
    ASSERT_TRUE(u) << r.input;
    EXPECT_EQ(u->host(), r.host) << r.input;
  }
}

TEST(Origin, OpaqueOriginsMatchNothing) {
  for (const char* address : {"file:///etc/passwd", "data:text/html,hi", "about:blank", "blob:null/uuid",
                              "javascript:alert(1)", "velnor-app://app/index.html"}) {
    const Origin o = origin_of(address);
    EXPECT_TRUE(o.opaque) << address;
    EXPECT_EQ(o.serialize(), "null") << address;
    EXPECT_FALSE(same_origin(o, o)) << address;
  }
}

TEST(Origin, Serialization) {
  EXPECT_EQ(origin_of("https://corp.example/a/b?c#d").serialize(), "https://corp.example");
  EXPECT_EQ(origin_of("https://corp.example:8443/").serialize(), "https://corp.example:8443");
  EXPECT_EQ(origin_of("HTTP://[0:0::1]:80/").serialize(), "http://[::1]");
  EXPECT_EQ(origin_of("https://b\xC3\xBC" "cher.example/").serialize(), "https://xn--bcher-kva.example");
}

TEST(Url, Ports) {
  struct Row {
    const char* input;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> effective;
  };
  const Row rows[] = {
      {"https://corp.example/", std::nullopt, 443},  {"https://corp.example:443/", std::nullopt, 443},
      {"https://corp.example:0443/", std::nullopt, 443}, {"https://corp.example:80/", 80, 80},
      {"http://corp.example/", std::nullopt, 80},    {"ws://corp.example/", std::nullopt, 80},
      {"wss://corp.example/", std::nullopt, 443},    {"ftp://corp.example/", std::nullopt, 21},
      {"http://corp.example:65535/", 65535, 65535},  {"foo://corp.example:443/", 443, 443},
      {"foo://corp.example/", std::nullopt, std::nullopt},
      {"file:///tmp", std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    auto u = Url::parse(r.input);
    ASSERT_TRUE(u) << r.input;
    EXPECT_EQ(u->port(), r.port) << r.input;
    EXPECT_EQ(u->effective_port(), r.effective) << r.input;
  }
  EXPECT_FALSE(Url::parse("http://corp.example:65536/"));
  EXPECT_FALSE(Url::parse("http://corp.example:99999999999999999999/"));
  EXPECT_FALSE(Url::parse("http://corp.example:8o/"));
}

TEST(Url, ComponentsOfWorkspaceAddresses) {
  auto u = Url::parse("HTTPS://User:Pa%73s@CORP.Example:8443/Chat/../Room%201/./x?q=a b#Frag ment");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href(), "https://User:Pa%73s@corp.example:8443/Room%201/x?q=a%20b#Frag%20ment");
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->username(), "User");
  EXPECT_EQ(u->password(), "Pa%73s");
  EXPECT_EQ(u->host(), "corp.example");
  EXPECT_EQ(u->host_and_port(), "corp.example:8443");
  EXPECT_EQ(u->path(), "/Room%201/x");
  EXPECT_EQ(u->query(), "q=a%20b");
  EXPECT_EQ(u->fragment(), "Frag%20ment");
  EXPECT_EQ(u->href_without_fragment(), "https://User:Pa%73s@corp.example:8443/Room%201/x?q=a%20b");

  auto bare = Url::parse("https://corp.example");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->path(), "/");
  EXPECT_EQ(bare->href(), "https://corp.example/");
  EXPECT_EQ(bare->query(), std::nullopt);
  EXPECT_EQ(bare->search(), "");

  auto empty_query = Url::parse("https://corp.example/?#");
  ASSERT_TRUE(empty_query);
  EXPECT_EQ(empty_query->query(), "");  // present but empty, unlike a missing one
  EXPECT_EQ(empty_query->fragment(), "");
  EXPECT_EQ(empty_query->search(), "");
  EXPECT_EQ(empty_query->hash(), "");
}

TEST(Url, Rejections) {
  for (const char* input : {"corp.example", "corp.example/path", "//corp.example/", "", "   ", "https://",
                            "https://:443/", "https://corp example/", "https://corp.example:port/",
                            "https://[::1/", "https://1.2.3.256/", "https://corp<.example/", "https://\xEF\xBF\xBD/"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
}

TEST(Url, RelativeToBase) {
  auto base = Url::parse("https://corp.example/app/chat/room?x#y");
  ASSERT_TRUE(base);
  struct Row {
    const char* input;
    const char* href;
  };
  const Row rows[] = {
      {"../settings", "https://corp.example/app/settings"},
      {"/api", "https://corp.example/api"},
      {"?z", "https://corp.example/app/chat/room?z"},
      {"#top", "https://corp.example/app/chat/room?x#top"},
      {"", "https://corp.example/app/chat/room?x"},
      {"//other.example/p", "https://other.example/p"},
      {"http://other.example", "http://other.example/"},
      {"https:next", "https://corp.example/app/chat/next"},  // same special scheme: relative
  };
  for (const auto& r : rows) {
    auto u = Url::parse(r.input, &*base);
    ASSERT_TRUE(u) << r.input;
    EXPECT_EQ(u->href(), r.href) << r.input;
  }
  EXPECT_FALSE(Url::parse("x", "not a url"));
  EXPECT_FALSE(Url::parse("x", "data:text/plain,opaque"));  // opaque paths take only fragments
  EXPECT_EQ(Url::parse("#f", "data:text/plain,opaque")->href(), "data:text/plain,opaque#f");
}

TEST(DefaultPort, SpecialSchemes) {
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("HTTPS"), std::nullopt);  // schemes arrive lower-cased from the parser
  EXPECT_EQ(default_port("gopher"), std::nullopt);
}

TEST(DomainToAscii, StrictAddsDnsRules) {
  struct Row {
    const char* domain;
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
  };
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  const Row rows[] = {
      {"Corp.Example", "corp.example", "corp.example"},
      {"b\xC3\xBC" "cher.de", "xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"-x.example", "-x.example", std::nullopt},
      {"x-.example", "x-.example", std::nullopt},
      {"ab--c.example", "ab--c.example", std::nullopt},
      {"a_b.example", "a_b.example", std::nullopt},
      {"a..b", "a..b", std::nullopt},
      {label64.c_str(), label64, std::nullopt},
      {label63.c_str(), label63, label63},
      {"a b", std::nullopt, std::nullopt},
      {"a%b", std::nullopt, std::nullopt},
      {"\xE2\x80\x8D.example", std::nullopt, std::nullopt},  // ZWJ outside its joining context
      {"\xFF.example", std::nullopt, std::nullopt},          // invalid UTF-8 reads as U+FFFD
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(domain_to_ascii(r.domain), r.lenient) << r.domain;
    EXPECT_EQ(domain_to_ascii(r.domain, true), r.strict) << r.domain;
  }
}

TEST(ParseHost, Forms) {
  struct Row {
    const char* input;
    bool opaque;
    std::optional<std::string> host;
  };
  const Row rows[] = {
      {"0x7f.0.0.1", false, "127.0.0.1"},
      {"0x100000000", false, std::nullopt},
      {"1.2.3.4.5", false, std::nullopt},
      {"1.2.3.4.", false, "1.2.3.4"},
      {"09.1", false, std::nullopt},
      {"foo.09", false, std::nullopt},
      {"foo.0x", false, std::nullopt},
      {"09.foo", false, "09.foo"},
      {"[1:0:0:0:0:0:0:0]", false, "[1::]"},
      {"[0:0:1:0:0:1:0:0]", false, "[::1:0:0:1:0:0]"},
      {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
      {"[1:2:3:4:5:6:7:0]", false, "[1:2:3:4:5:6:7:0]"},
      {"[::1.2.3.4]", false, "[::102:304]"},
      {"[::1.2.3]", false, std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]", false, std::nullopt},
      {"[::1::]", false, std::nullopt},
      {"Opaque%41\x01", true, "Opaque%41%01"},
      {"a b", true, std::nullopt},
      {"0x7f.1", true, "0x7f.1"},  // opaque hosts are not IPv4
  };
  for (const auto& r : rows) {
    EXPECT_EQ(parse_host(r.input, r.opaque), r.host) << r.input;
  }
}

}  // namespace
}  // namespace velnor::url
