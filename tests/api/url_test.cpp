// The normaliser reads URLs as a browser does; the path rule and what goes on the wire rest on it.
#include "api/url.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseUrl, NormalisesLikeABrowser) {
  struct Case {
    const char* input;
    const char* href;
  } cases[] = {
      {"http://h/api/launcher/", "http://h/api/launcher/"},
      {"HTTP://H.Example:80/a", "http://h.example/a"},
      {"https://h:443/x", "https://h/x"},
      {"https://h:0443/x", "https://h/x"},
      {"http://h:8080", "http://h:8080/"},
      {"http://h?q", "http://h/?q"},
      {"http://h/a/../b", "http://h/b"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/a/.%2e/b", "http://h/b"},
      {"http://h/a/%2e./b", "http://h/b"},
      {"http://h/a/..\\b", "http://h/b"},
      {"http://h/a\\b\\c", "http://h/a/b/c"},
      {"http://h/a/./b/.", "http://h/a/b/"},
      {"http://h/a/%2e/b", "http://h/a/b"},
      {"http://h/a/..", "http://h/"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/a/\n.\t./b", "http://h/b"},
      {"http://h/a/...", "http://h/a/..."},
      {"http://h/a/..%2fb", "http://h/a/..%2fb"},
      {"http://h/a/%2e%2e%2fb", "http://h/a/%2e%2e%2fb"},
      {"http://h/a b\"<>`{}", "http://h/a%20b%22%3C%3E%60%7B%7D"},
      {"http://h/\xC3\xA9", "http://h/%C3%A9"},
      {"http://h/%zz|[]^", "http://h/%zz|[]^"},
      {"http://h/a?x/../y", "http://h/a?x/../y"},
      {"http://h/a?b c'\"", "http://h/a?b%20c%27%22"},
      {"http://h/a?q#f g", "http://h/a?q#f%20g"},
      {"http://h/a#x?y", "http://h/a#x?y"},
      {"http://u:p@h/", "http://u:p@h/"},
      {"http://u@x:p:q@h/", "http://u%40x:p%3Aq@h/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://[0:0::1]:3000/", "http://[::1]:3000/"},
      {"  http://h/x \x01", "http://h/x"},
      {"http:\\\\h\\x", "http://h/x"},
      {"http:h/x", "http://h/x"},
      {"http:///x", "http://x/"},
      {"ws://h/x", "ws://h/x"},
      {"ws://h:443/x", "ws://h:443/x"},
      {"wss://h:443/x", "wss://h/x"},
      {"http://h:/x", "http://h/x"},
      {"http://@h/", "http://h/"},
      {"http://u:@h/", "http://u@h/"},
      {"http://:p@h/", "http://:p@h/"},
      {"http://[::1]/", "http://[::1]/"},
      {"http://h#f", "http://h/#f"},
      {"http://h/a?#", "http://h/a?#"},
      {"http://h/a/b/", "http://h/a/b/"},
      {"http://h//a", "http://h//a"},
  };
  // ASSERT stops at the first input that fails to parse, since `href()` on an empty result has
  // nothing to read.
  for (const auto& c : cases) {
    auto url = api::parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(ParseUrl, PartsAndTheFormThatIsSent) {
  // The `x/..` pair collapses, so the path becomes `/api/launcher/y` before it is split from the
  // query and fragment.
  auto url = api::parse_url("https://a.example:8443/api/launcher/x/../y?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "a.example");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/api/launcher/y");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
  // This is the form sent on the wire. It drops only `#frag` and keeps the non-default port 8443
  // and the query.
  EXPECT_EQ(url->href_without_fragment(), "https://a.example:8443/api/launcher/y?q=1");
}

// Refused inputs include empty or relative text, a missing host, ports that are not digits or fall
// outside 0..65535, and schemes other than http, https, ws and wss. Bad hosts are refused too:
// spaces, even percent-encoded, a broken IPv6 bracket, an IPv4 part over 255, five parts,
// non-ASCII letters and `^`.
TEST(ParseUrl, RefusesWhatIsNoUrlOfOurSchemes) {
  for (const char* input : {"",
                            "/api/launcher/x",
                            "api/launcher",
                            "http://",
                            "http://h:99999/",
                            "http://h:8a/",
                            "http://u@/",
                            "file:///etc/passwd",
                            "mailto:a@b",
                            "javascript:alert(1)",
                            "1http://h/",
                            "http://a b/",
                            "http://a%20b/",
                            "http://[::1/",
                            "http://[::1]x/",
                            "http://[zz::1]/",
                            "http://256.1.1.1/",
                            "http://1.2.3.4.5/",
                            "http://0x100000000/",
                            "http://h\xC3\xA9llo/",
                            "http://h^/",
                            "ht_p://h/",
                            "http://h:-1/",
                            "http://h:65536/"}) {
    // Each failure prints its input, so one bad case does not hide the others.
    EXPECT_FALSE(api::parse_url(input)) << input;
  }
}

}  // namespace
