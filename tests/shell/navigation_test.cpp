/*
 * Tests shell::may_start_navigation, which uses a content security policy to decide whether a
 * top-level navigation to a URL may begin. It also tests shell::source_matches, which compares one
 * policy source expression with a URL's scheme, host and port.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

#include "config/context.h"

namespace {

TEST(Navigation, OnlyTheAppSchemeAndTheFrameSourcesMayStart) {
  const std::string policy = config::content_security_policy("https://play.example/");
  struct Case {
    const char* url;
    bool starts;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/index.html#/player?slug=a", true},
      {"https://play.example/snake/", true},
      {"https://PLAY.example/snake/", true},
      {"https://play.example:443/snake/", true},
      {"http://localhost:5173/snake/", true},
      {"http://127.0.0.1:9/", true},
      // Addresses no frame of ours may show: the top frame is the only one they could be for.
      {"https://unreachable.invalid/", false},
      {"https://example.com/", false},
      {"https://play.example:8443/", false},
      {"http://play.example/", false},
      {"https://play.example.evil/", false},
      {"http://localhost/", true},  // ":*" admits the default port too
      {"http://localhost:@evil.example/", false},
      {"http://127.0.0.2:9/", false},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"app://elsewhere/index.html", false},
      {"app://localhost", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::may_start_navigation(c.url, policy), c.starts) << c.url;
  // A policy with no frame sources lets no https address start.
  EXPECT_FALSE(shell::may_start_navigation("https://play.example/", "default-src 'self'"));
}

TEST(Navigation, SourceForms) {
  struct Case {
    const char* source;
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"https://h.example", "https://h.example/x", true},
      {"https://h.example", "https://h.example:444/x", false},
      {"https://h.example:444", "https://h.example:444/x", true},
      {"http://h.example:80", "http://h.example/", true},
      {"http://h.example:*", "http://h.example:1/", true},
      {"http://h.example:*", "https://h.example:1/", false},
      {"'self'", "app://localhost/", false},
      {"h.example", "https://h.example/", false},
      {"https://", "https:///", false},
      {"http://h.example:99999999999", "http://h.example:1/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::source_matches(c.source, c.url), c.matches) << c.source << " " << c.url;
}

}  // namespace
