/*
 * Tests the workspace address rules against tables of inputs. validate_workspace decides whether a
 * record's baseUrl and chatPath are acceptable, and the tables pin down which message each refusal
 * gives. workspace_origin, login_page_address and messenger_url derive addresses from a record,
 * and same_origin compares two parsed URLs. Each loop sets SCOPED_TRACE so a failing expectation
 * names its input row.
 */
#include <gtest/gtest.h>

#include "workspace/address_rules.h"

namespace velnor {
namespace {

// Only baseUrl and chatPath vary; code and name are fixed and iconUrl is absent, and the default
// chatPath is one every validation row treats as valid.
Workspace record(std::string base, std::string chat = "/chat-window") {
  return Workspace{"acme", "에이크미", std::move(base), std::move(chat), std::nullopt};
}

TEST(AddressRules, ValidateWorkspace) {
  // A null error marks a row that must pass; any other row must fail with exactly that message.
  constexpr const char* ok = nullptr;
  struct Case {
    const char* base;
    const char* chat;
    const char* error;
  };
  // Accepted bases may differ in letter case, carry a port or user info, or have surrounding
  // whitespace. Any path beyond a single slash is refused, and so is any scheme other than https,
  // a missing scheme, empty text, or a query or fragment, even an empty one.
  const Case cases[] = {
      {"https://corp.example", "/chat-window", ok},
      {"https://corp.example/", "/chat-window", ok},
      {"HTTPS://CORP.EXAMPLE", "/chat-window", ok},
      {"https://corp.example:8443/", "/chat-window", ok},
      {"  https://corp.example/\n", "/chat-window", ok},
      {"https://user:pw@corp.example/", "/chat-window", ok},
      {"https://corp.example/app", "/chat-window", kBadAddressMessage},
      {"https://corp.example//", "/chat-window", kBadAddressMessage},
      {"http://corp.example", "/chat-window", kBadAddressMessage},
      {"corp.example", "/chat-window", kBadAddressMessage},
      {"", "/chat-window", kBadAddressMessage},
      {"wss://corp.example/", "/chat-window", kBadAddressMessage},
      // Would put chatPath inside the query or fragment of the messenger page.
      {"https://corp.example/?", "/chat-window", kBadAddressMessage},
      {"https://corp.example/?x=1", "/chat-window", kBadAddressMessage},
      {"https://corp.example/#top", "/chat-window", kBadAddressMessage},
      {"https://corp.example#", "/chat-window", kBadAddressMessage},
      // chatPath: a raw, case-sensitive prefix test.
      {"https://corp.example", "/chat-window/", ok},
      {"https://corp.example", "/chat-windows", ok},
      {"https://corp.example", "/chat-window?c=1", ok},
      {"https://corp.example", "/chat-win", kBadChatPathMessage},
      {"https://corp.example", "chat-window", kBadChatPathMessage},
      {"https://corp.example", "/Chat-Window", kBadChatPathMessage},
      {"https://corp.example", "", kBadChatPathMessage},
      // The address is checked first, so only its message is reported.
      {"http://corp.example", "", kBadAddressMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.chat);
    Status s = validate_workspace(record(c.base, c.chat));
    if (c.error == ok) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      // This is an ASSERT, so a wrongly accepted row ends the whole test and the rows after it are
      // not checked.
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(AddressRules, DerivedAddresses) {
  struct Case {
    const char* base;
    const char* chat;
    const char* origin;
    const char* messenger;  // nullptr: does not parse
    const char* login;
  };
  const Case cases[] = {
      {"https://corp.example/", "/chat-window", "https://corp.example",
       "https://corp.example/chat-window", "https://corp.example/login"},
      {"https://corp.example", "/chat-window/7", "https://corp.example",
       "https://corp.example/chat-window/7", "https://corp.example/login"},
      {"https://corp.example///", "/chat-window", "https://corp.example",
       "https://corp.example/chat-window", "https://corp.example/login"},
      {"HTTPS://CORP.EXAMPLE/", "/chat-window", "HTTPS://CORP.EXAMPLE",
       "https://corp.example/chat-window", "HTTPS://CORP.EXAMPLE/login"},
      {"https://corp.example:8443/", "/chat-window", "https://corp.example:8443",
       "https://corp.example:8443/chat-window", "https://corp.example:8443/login"},
      {"https://corp.example:443/", "/chat-window", "https://corp.example:443",
       "https://corp.example/chat-window", "https://corp.example:443/login"},
      {"/", "/chat-window", "", nullptr, "/login"},
      {"", "", "", nullptr, "/login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const Workspace ws = record(c.base, c.chat);
    EXPECT_EQ(workspace_origin(ws.baseUrl), c.origin);
    EXPECT_EQ(login_page_address(ws), c.login);
    auto url = messenger_url(ws);
    if (c.messenger) {
      ASSERT_TRUE(url);
      EXPECT_EQ(url->href(), c.messenger);
    } else {
      EXPECT_FALSE(url);
    }
  }
}

// The table expects same_origin to compare scheme, host and port. Host case, user info, path,
// query and fragment are ignored, and https with :443 equals https with no port. For scheme foo,
// which has no default port, :1 differs from no port.
TEST(AddressRules, SameOrigin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://corp.example/a", "https://corp.example:443/b", true},
      {"https://corp.example", "https://cdn.corp.example", false},
      {"https://corp.example", "http://corp.example", false},
      {"https://corp.example:8443/", "https://corp.example/", false},
      {"https://corp.example:8443/x", "https://corp.example:8443/y?q#f", true},
      {"https://CORP.example/", "https://corp.EXAMPLE/", true},
      {"https://user@corp.example/", "https://corp.example/", true},
      // No host and no default port on either side still counts as same.
      {"mailto:a@corp.example", "mailto:b@corp.example", true},
      {"foo://corp.example:1/", "foo://corp.example/", false},
      {"foo://corp.example/", "foo://corp.example/x", true},
      {"file:///a", "file:///b", true},
      {"file:///a", "mailto:x", false},
      {"foo:///x", "foo:/x", false},  // an empty host is still a host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = url::Url::parse(c.a);
    auto b = url::Url::parse(c.b);
    // Every row must parse; a row that does not stops the test here.
    ASSERT_TRUE(a && b);
    // Both argument orders are checked so that a one-sided comparison fails.
    EXPECT_EQ(same_origin(*a, *b), c.same);
    EXPECT_EQ(same_origin(*b, *a), c.same);
  }
}

}  // namespace
}  // namespace velnor
