// What the relay refuses to take in and where it refuses to go: oversized and non-JSON
// answers, encoded separators in the path, redirects off the launcher API.
#include <gtest/gtest.h>

#include "api/api_request.h"
#include "api/cache_file.h"
#include "api/http_client.h"
#include "fixture.h"

namespace {

using api::api_request;
using api::ApiReply;
using api::HttpFailure;
using core::Json;
using testing_support::Answer;
using testing_support::closed_base;
using testing_support::read_file;

class RelayLimits : public api_testing::PlatformTest {
 protected:
  // A good copy of /api/launcher/home in the cache, as a whole answer left it.
  std::filesystem::path cache_home() {
    // Routes a good JSON answer and fetches it once so the relay writes it under the key
    // "a_/api/launcher/home"; the returned path lets later steps check the file was not
    // overwritten.
    platform.route("GET", "/api/launcher/home", Answer::json(R"({"good":true})"));
    EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store).data, (Json{{"good", true}}));
    auto file = api::cache_file(*store, "a_/api/launcher/home");
    EXPECT_EQ(read_file(file), R"({"good":true})");
    return file;
  }
};

// The two fixed replies: 400 for paths outside the launcher API, and status 0 with offline set
// when nothing usable came back and no copy applies.
const ApiReply k_refused{400, Json{{"error", "launcher API paths only"}}, false};
const ApiReply k_offline{0, Json{{"error", "offline"}}, true};

// A JSON string that decodes to `size` bytes in all, sent gzip-compressed (a few kB).
Answer gzip_json_of(std::uint64_t size) {
  Answer a;
  a.headers.push_back({"Content-Encoding", "gzip"});
  // size − 2 letters plus the two quotes give exactly size bytes once decoded, so size must be at
  // least 2; compression keeps the bytes on the wire to a few kB.
  a.body = testing_support::gzip_bytes("\"" + std::string(size - 2, 'a') + "\"");
  return a;
}

TEST_F(RelayLimits, AnAnswerPastTheBoundFailsLikeACutOffOneAndTheCopyStays) {
  auto file = cache_home();
  // One byte past api::k_api_max_body must give status 200 with null data and offline false,
  // exactly as a body cut off in transit would.
  platform.route("GET", "/api/launcher/home", gzip_json_of(api::k_api_max_body + 1));
  // Compared as a flag: a failure must not print 64 MiB.
  EXPECT_TRUE(api_request("GET", "/api/launcher/home", std::nullopt, *store) == (ApiReply{200, nullptr, false}));
  EXPECT_TRUE(read_file(file) == R"({"good":true})");

  // A big real answer (a large catalogue) is far below it.
  platform.route("GET", "/api/launcher/home", gzip_json_of(8 * 1024 * 1024));
  auto whole = api_request("GET", "/api/launcher/home", std::nullopt, *store);
  ASSERT_TRUE(whole.data.is_string());
  EXPECT_EQ(whole.data.get_ref<const std::string&>().size(), 8u * 1024 * 1024 - 2);
}

TEST(HttpClientBound, StopsReadingAtTheBound) {
  testing_support::Platform p;
  const std::string big(256 * 1024, 'x');
  p.route("GET", "/plain", Answer::text(big));
  Answer zipped = Answer::text(big);
  zipped.gzip = true;
  p.route("GET", "/gzip", zipped);
  p.route("GET", "/fits", Answer::text(big.substr(0, 1000)));
  auto config = api::api_client_config();
  // With max_body 1000, the 256 KiB body fails as a body failure whether plain or gzip, and a body
  // of exactly 1000 bytes is still within the bound and succeeds.
  config.max_body = 1000;
  api::HttpClient client(config);

  for (const char* path : {"/plain", "/gzip"}) {
    SCOPED_TRACE(path);
    api::HttpRequest request;
    request.url = p.url(path);
    auto r = client.send(request);
    EXPECT_EQ(r.failure, HttpFailure::body);
    ASSERT_TRUE(r.head);
    EXPECT_EQ(r.head->status, 200);
    EXPECT_LE(r.body.size(), 1000u) << "nothing past the bound is kept";
    EXPECT_TRUE(r.error.starts_with("error reading response body: ")) << r.error;
  }
  api::HttpRequest fits;
  fits.url = p.url("/fits");
  auto r = client.send(fits);
  EXPECT_EQ(r.failure, HttpFailure::none);
  EXPECT_EQ(r.body.size(), 1000u);
}

TEST_F(RelayLimits, AnAnswerThatIsNotJsonKeepsTheCopy) {
  auto file = cache_home();
  // A sign-in page, a lone space and cut JSON each give 200 with null data while the cached copy
  // stays as it was.
  for (const char* body : {"<html><body>Sign in to the hotel Wi-Fi</body></html>", " ", "{\"cut\":"}) {
    SCOPED_TRACE(body);
    platform.route("GET", "/api/launcher/home", Answer::text(body, "text/html"));
    EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), (ApiReply{200, nullptr, false}));
    EXPECT_EQ(read_file(file), R"({"good":true})");
  }
  // Pointing PARLUNE_API at closed_base() makes the send fail, so the reply falls back to the kept
  // copy, marked offline.
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store),
            (ApiReply{200, Json{{"good", true}}, true}));
}

TEST_F(RelayLimits, EncodedSeparatorsInThePathAreRefused) {
  store->set_token(api_testing::k_token);
  platform.route_prefix("*", "/", [](const testing_support::Received&) { return Answer::json("{}"); });
  // Encoded slash or backslash in the path, in either letter case, is refused with 400 before
  // anything is sent: the platform records no request and the stored token is unchanged.
  for (const char* path : {"/api/launcher/..%2f..%2fadmin/echo", "/api/launcher/..%2F..%2Fadmin/echo",
                           "/api/launcher/..%5c..%5cadmin/echo", "/api/launcher/..%5C..%5Cadmin/echo",
                           "/api/launcher/games/a%2fb/session", "/api/launcher/%2F"}) {
    EXPECT_EQ(api_request("GET", path, std::nullopt, *store), k_refused) << path;
  }
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_EQ(store->token(), api_testing::k_token);

  // In the query an encoded slash is just text.
  EXPECT_EQ(api_request("GET", "/api/launcher/search?q=AC%2FDC", std::nullopt, *store).status, 200);
  // Exactly one request reached the platform, and its target keeps %2F as written.
  ASSERT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(platform.requests()[0].target, "/api/launcher/search?q=AC%2FDC");
}

TEST_F(RelayLimits, RedirectsAreFollowedOnlyWithinTheLauncherApiOfTheSameOrigin) {
  testing_support::Platform other;
  other.route_prefix("*", "/", [](const testing_support::Received&) { return Answer::json(R"("elsewhere")"); });
  platform.route("*", "/admin/echo", Answer::json(R"("admin")"));
  platform.route("*", "/api/launcher/here", Answer::json(R"("arrived")"));
  store->set_token(api_testing::k_token);

  struct Case {
    std::string location;
    bool followed;
  };
  // "here" resolves against /api/launcher/moved to /api/launcher/here and is followed; any target
  // leaving /api/launcher through plain, encoded or backslash dot segments, or going to another
  // origin, is refused, giving k_offline.
  const Case cases[] = {
      {"/api/launcher/here", true},
      {platform.url("/api/launcher/here"), true},
      {"here", true},
      {"/admin/echo", false},
      {platform.url("/admin/echo"), false},
      {"/api/launcher/../../admin/echo", false},
      {"/api/launcher/%2e%2e/%2e%2e/admin/echo", false},
      {"/api/launcher/..%2f..%2fadmin/echo", false},
      {"/api/launcher/..\\..\\admin/echo", false},
      {other.url("/api/launcher/here"), false},
      {"//127.0.0.1:" + std::to_string(other.port()) + "/api/launcher/here", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    for (int status : {302, 307}) {
      platform.clear_requests();
      other.clear_requests();
      Answer moved = Answer::json("", status);
      moved.headers.push_back({"Location", c.location});
      platform.route("*", "/api/launcher/moved", moved);
      // Both 302 and 307 are tried per case, and no request may reach /admin/echo or the other
      // platform in either.
      const ApiReply expected = c.followed ? ApiReply{200, "arrived", false} : k_offline;
      EXPECT_EQ(api_request("POST", "/api/launcher/moved", Json{{"a", 1}}, *store), expected) << status;
      EXPECT_EQ(platform.count("GET", "/admin/echo") + platform.count("POST", "/admin/echo"), 0u);
      EXPECT_TRUE(other.requests().empty());
      if (c.followed) {
        auto reqs = platform.requests();
        ASSERT_EQ(reqs.size(), 2u);
        // A followed redirect is the second recorded request and must carry the bearer token
        // again.
        EXPECT_EQ(reqs[1].header("authorization"), std::string("Bearer ") + api_testing::k_token);
      }
    }
  }
  EXPECT_EQ(store->token(), api_testing::k_token);
}

// A captive portal sends every address to its own sign-in page.
TEST_F(RelayLimits, ARefusedRedirectServesTheCachedCopy) {
  auto file = cache_home();
  testing_support::Platform portal;
  portal.route("GET", "/login", Answer::json(R"("portal")"));
  Answer moved = Answer::json("", 302);
  moved.headers.push_back({"Location", portal.url("/login")});
  // The redirect to the portal's other origin is refused, so the relay serves the cached copy
  // marked offline and the portal receives nothing.
  platform.route("GET", "/api/launcher/home", moved);
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store),
            (ApiReply{200, Json{{"good", true}}, true}));
  EXPECT_EQ(read_file(file), R"({"good":true})");
  EXPECT_TRUE(portal.requests().empty());
}

TEST(ApiRedirectRule, SameOriginAndTheLauncherApiOnly) {
  // redirect_allowed(from, to) ignores host case and treats a default port as equal to none; a
  // scheme change, another port or host, a path outside /api/launcher, an encoded backslash, user
  // info hiding another host, and text that is no URL all give false.
  auto allowed = api::api_client_config().redirect_allowed;
  ASSERT_TRUE(allowed);
  struct Case {
    const char* from;
    const char* to;
    bool ok;
  } cases[] = {
      {"https://api.example/api/launcher/a", "https://api.example/api/launcher/b", true},
      {"https://api.example/api/launcher/a", "https://API.example:443/api/launcher/b?x=%2F", true},
      {"http://api.example/api/launcher/a", "http://api.example:80/api/launcher/b", true},
      {"https://api.example/api/launcher/a", "http://api.example/api/launcher/b", false},
      {"https://api.example/api/launcher/a", "https://api.example:8443/api/launcher/b", false},
      {"https://api.example/api/launcher/a", "https://cdn.example/api/launcher/b", false},
      {"https://api.example/api/launcher/a", "https://api.example/admin/echo", false},
      {"https://api.example/api/launcher/a", "https://api.example/api/launcher/%5C..%5Cx", false},
      {"https://api.example/api/launcher/a", "https://user@api.example.evil/api/launcher/b", false},
      {"https://api.example/api/launcher/a", "not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.from, c.to), c.ok) << c.from << " -> " << c.to;
}

}  // namespace
