/*
 * Tests three parts of the updater's network side: target_name; parse_release, which picks our
 * platform's entry out of a release document and names the broken field; and the transport's URL
 * check and fetches. parse_release's refusals are matched by error fragment, so each case shows
 * which check fired. The transport tests run against a local testing_support::Platform server
 * whose routes answer canned bodies and record each request, so the headers that were sent can be
 * inspected afterwards.
 */
#include "updater/release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/http.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace updater {
namespace {

using testing::HasSubstr;

TEST(Release, TargetNameFollowsTheArchitecture) {
#if defined(__x86_64__)
  EXPECT_EQ(target_name(), "linux-x86_64");
#else
  EXPECT_TRUE(target_name().starts_with("linux-"));
#endif
}

TEST(Release, ReadsTheEntryOfOurTarget) {
  auto r = parse_release(R"({"version":"1.2.0","notes":"Faster","pub_date":"2025-03-01T10:00:00Z",
    "platforms":{"linux-aarch64":{"url":"https://x/a","signature":"A"},
                 "linux-x86_64":{"url":"https://x/b","signature":"B"}}})",
                         "linux-x86_64");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version_text, "1.2.0");
  EXPECT_EQ(r->notes, "Faster");
  EXPECT_EQ(r->pub_date, "2025-03-01T10:00:00Z");
  EXPECT_EQ(r->url, "https://x/b");
  EXPECT_EQ(r->signature, "B");

  auto bare = parse_release(R"({"version":"1.2.0","notes":null,
    "platforms":{"linux-x86_64":{"url":"https://x/b","signature":"B"}}})",
                            "linux-x86_64");
  ASSERT_TRUE(bare) << bare.error();
  // A null notes field and an absent pub_date both read as nullopt rather than as errors.
  EXPECT_EQ(bare->notes, std::nullopt);
  EXPECT_EQ(bare->pub_date, std::nullopt);
}

TEST(Release, RefusesBrokenDocuments) {
  const std::string entry = R"("platforms":{"linux-x86_64":{"url":"https://x/b","signature":"B"}})";
  // A duplicate key and trailing text count as not JSON, just like HTML; 600 nested arrays go past
  // the 512-level limit.
  const std::pair<std::string, const char*> cases[] = {
      {"<html>Not found</html>", "invalid release document: not JSON"},
      {"", "invalid release document: not JSON"},
      {R"({"version":"1.2.0",)" + entry + "} trailing", "not JSON"},
      {R"({"version":"1.2.0","version":"9.0.0",)" + entry + "}", "not JSON"},
      {R"({"version":"1.2.0","x":)" + std::string(600, '[') + std::string(600, ']') + "," + entry + "}",
       "not JSON (nested deeper than 512 levels)"},
      {"[1,2]", "not a JSON object"},
      {"{" + entry + "}", "missing `version`"},
      {R"({"version":120,)" + entry + "}", "`version` is integer `120`, expected a string"},
      {R"({"version":"v1.2",)" + entry + "}", "version `v1.2` is not a semantic version"},
      {R"({"version":"1.2.0","notes":5,)" + entry + "}", "`notes` is integer `5`"},
      {R"({"version":"1.2.0","pub_date":[],)" + entry + "}", "`pub_date` is"},
      {R"({"version":"1.2.0"})", "missing `platforms`"},
      {R"({"version":"1.2.0","platforms":[]})", "missing `platforms`"},
      {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"B"}}})",
       "no package for linux-x86_64"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":"https://x"}})",
       "the entry for linux-x86_64 is not an object"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"signature":"B"}}})", "missing `url`"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://x","signature":null}}})",
       "`signature` is null"},
  };
  // Each case breaks one thing in an otherwise valid document, so the error fragment identifies
  // the check that refused it.
  for (const auto& [text, error] : cases) {
    auto r = parse_release(text, "linux-x86_64");
    ASSERT_FALSE(r) << text;
    EXPECT_THAT(r.error(), HasSubstr(error)) << text;
  }
}

TEST(Transport, HttpsOnlyUnlessLoopbackHttpIsAllowed) {
  // strict is the default Transport; tests allows plain http to loopback hosts only.
  const Transport strict{}, tests{.allow_loopback_http = true};
  struct Case {
    const char* url;
    bool strict_ok;
    bool tests_ok;
  };
  // The host is taken from the parsed URL: 127.0.0.1.example.com is not loopback, and in
  // localhost:@evil.example the part before @ is user info, so the host is evil.example. The https
  // scheme is accepted in any case.
  const Case cases[] = {
      {"https://download.parlune.com/launcher/latest.json", true, true},
      {"HTTPS://download.parlune.com/x", true, true},
      {"http://download.parlune.com/launcher/latest.json", false, false},
      {"http://127.0.0.1:8080/launcher/latest.json", false, true},
      {"http://localhost:8080/x", false, true},
      {"http://[::1]:8080/x", false, true},
      {"http://127.0.0.1.example.com/x", false, false},
      {"http://localhost:@evil.example/x", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://download.parlune.com/x", false, false},
      {"//download.parlune.com/x", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_url(c.url, strict).has_value(), c.strict_ok) << c.url;
    EXPECT_EQ(check_url(c.url, tests).has_value(), c.tests_ok) << c.url;
  }
  // Strict refuses even a loopback URL, with the URL and the reason in the text.
  EXPECT_EQ(check_url("http://127.0.0.1:1/x", strict).error(),
            "refused to fetch http://127.0.0.1:1/x: the updater uses https only");
}

// The document and the package: the updater's own user agent, and each request's texts.
TEST(Transport, FetchesAndTheirFailures) {
  using testing_support::Answer;
  testing_support::Platform p;
  const Transport loopback{.allow_loopback_http = true};
  p.route("GET", "/doc", Answer::json(R"({"version":"1.2.0"})"));
  p.route("GET", "/pkg", Answer::text("package bytes", "application/octet-stream"));
  p.route("GET", "/gone", Answer::text("", "", 404));

  auto doc = fetch_text(p.url("/doc"), loopback, 100);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, R"({"version":"1.2.0"})");
  auto sent = p.requests("GET", "/doc").at(0);
  EXPECT_EQ(sent.header("user-agent"), "Parlune/1.0.0");
  EXPECT_THAT(sent.header("accept-encoding").value_or(""), HasSubstr("gzip"));
  // The document is 19 bytes, so a limit of 5 refuses it rather than cutting it short.
  EXPECT_EQ(fetch_text(p.url("/doc"), loopback, 5).error(), "the answer of " + p.url("/doc") + " is too large");
  EXPECT_EQ(fetch_text(p.url("/gone"), loopback, 100).error(), p.url("/gone") + " answered with HTTP status 404");

  testing_support::TempDir tmp;
  const auto file = tmp / "package";
  // The file starts empty and the download writes through the open descriptor, whose offset starts
  // at 0.
  testing_support::write_file(file, "");
  int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  auto got = download_to_fd(p.url("/pkg"), loopback, fd, [&](std::uint64_t r, std::optional<std::uint64_t> t) {
    received = r;
    total = t;
  });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(testing_support::read_file(file), "package bytes");
  // 13 is the length of "package bytes"; the last callback reports it for both received and total.
  EXPECT_EQ(received, 13u);
  EXPECT_EQ(total, 13u);
  auto pkg = p.requests("GET", "/pkg").at(0);
  EXPECT_EQ(pkg.header("user-agent"), "Parlune/1.0.0");
  // No accept-encoding is sent for the package, so the server is not invited to compress the bytes
  // written to the file.
  EXPECT_FALSE(pkg.header("accept-encoding"));
  EXPECT_EQ(download_to_fd(p.url("/gone"), loopback, fd, {}).error(),
            p.url("/gone") + " answered with HTTP status 404");
  ::close(fd);

  std::string closed;
  {
    testing_support::Platform gone;
    // The server ends with this block, so its URL now points at a port nothing answers on.
    closed = gone.url("/x");
  }
  auto refused = fetch_text(closed, loopback, 100);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  // The error must be the library's own text; the test asserts that it does not contain the URL.
  EXPECT_EQ(refused.error().find(closed), std::string::npos) << "libcurl's own text: " << refused.error();
}

}  // namespace
}  // namespace updater
