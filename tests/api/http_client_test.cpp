// The client's configuration and the three ways an exchange can end.
#include "api/http_client.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;
using api::HttpClient;
using api::HttpFailure;
using testing_support::Answer;

api::HttpRequest get(std::string url) {
  api::HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClient, ApiConfiguration) {
  auto c = api::http_client().config();
  EXPECT_EQ(c.user_agent, "ParluneLauncher/1.0.0");
  EXPECT_EQ(c.connect_timeout, 8s);
  EXPECT_EQ(c.total_timeout, 30s);
  EXPECT_TRUE(c.gzip);

  testing_support::Platform p;
  p.route("GET", "/x", Answer::json("1"));
  ASSERT_EQ(api::http_client().send(get(p.url("/x"))).body, "1");
  auto r = p.requests().at(0);
  EXPECT_EQ(r.header("user-agent"), "ParluneLauncher/1.0.0");
  EXPECT_EQ(r.header("accept-encoding"), "gzip");
}

// The budget covers a peer that accepts and never answers, before and after the head; a short
// budget stands in for the 30 s one.
TEST(HttpClient, TotalTimeoutCoversTheWholeExchange) {
  auto config = api::api_client_config();
  config.total_timeout = 400ms;
  HttpClient client(config);

  testing_support::SilentListener silent;
  auto start = std::chrono::steady_clock::now();
  auto r = client.send(get(silent.base() + "/api/launcher/home"));
  EXPECT_EQ(r.failure, HttpFailure::not_sent);
  EXPECT_FALSE(r.head);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  testing_support::Platform p;
  Answer stall = Answer::json(R"({"a":"0123456789"})");
  stall.stall_after = 4;
  p.route("GET", "/stall", stall);
  start = std::chrono::steady_clock::now();
  auto s = client.send(get(p.url("/stall")));
  EXPECT_EQ(s.failure, HttpFailure::body);
  ASSERT_TRUE(s.head);
  EXPECT_EQ(s.head->status, 200);
  EXPECT_EQ(s.body, R"({"a")");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HttpClient, FailuresAndTheirTexts) {
  testing_support::Platform p;
  Answer bad_gzip = Answer::json("not gzip at all");
  bad_gzip.headers.push_back({"Content-Encoding", "gzip"});
  p.route("GET", "/badgz", bad_gzip);
  Answer broken = Answer::text("0123456789");
  broken.break_after = 3;
  p.route("GET", "/broken", broken);
  auto client = api::http_client();

  auto b = client.send(get(p.url("/broken")));
  EXPECT_EQ(b.failure, HttpFailure::body);
  EXPECT_TRUE(b.error.starts_with("error reading response body: ")) << b.error;

  auto g = client.send(get(p.url("/badgz")));
  EXPECT_EQ(g.failure, HttpFailure::body);
  EXPECT_EQ(g.error, api::k_decode_error);

  std::string closed;
  {
    testing_support::Platform gone;
    closed = gone.base();
  }
  auto c = client.send(get(closed + "/x"));
  EXPECT_EQ(c.failure, HttpFailure::not_sent);
  EXPECT_TRUE(c.error.starts_with("error sending request for url (" + closed + "/x): ")) << c.error;

  auto u = client.send(get(""));
  EXPECT_EQ(u.failure, HttpFailure::not_sent);
  EXPECT_EQ(client.send(get("file:///etc/hostname")).failure, HttpFailure::not_sent);
}

TEST(HttpClient, SensitiveValuesNeverReachTheText) {
  auto client = api::http_client();
  api::HttpRequest r = get("http://127.0.0.1:1/x");
  r.headers.push_back({"authorization", "Bearer plt_hidden\n", true});
  auto out = client.send(r);
  EXPECT_EQ(out.failure, HttpFailure::not_sent);
  EXPECT_EQ(out.error.find("plt_hidden"), std::string::npos) << out.error;
}

TEST(HttpClient, StreamsAndStops) {
  testing_support::Platform p;
  Answer big = Answer::text(std::string(300000, 'z'), "application/octet-stream");
  big.chunk_size = 1000;
  p.route("GET", "/big", big);
  api::HttpClient client(api::HttpConfig{});

  std::size_t got = 0;
  long status = 0;
  auto whole = client.stream(
      get(p.url("/big")),
      [&](const api::HttpHead& h) {
        status = h.status;
        return true;
      },
      [&](std::string_view piece) {
        got += piece.size();
        return true;
      });
  EXPECT_EQ(whole.failure, HttpFailure::none);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(got, 300000u);
  EXPECT_FALSE(p.requests().at(0).header("user-agent"));

  got = 0;
  auto stopped = client.stream(get(p.url("/big")), nullptr, [&](std::string_view piece) {
    got += piece.size();
    return got < 5000;
  });
  EXPECT_EQ(stopped.failure, HttpFailure::stopped);
  EXPECT_LT(got, 300000u);

  auto refused_head = client.stream(get(p.url("/big")), [](const api::HttpHead&) { return false; },
                                    [](std::string_view) { return true; });
  EXPECT_EQ(refused_head.failure, HttpFailure::stopped);
  ASSERT_TRUE(refused_head.head);
}

TEST(HttpClient, RangeHeaderAndMethods) {
  testing_support::Platform p;
  Answer ranged = Answer::text("0123456789", "application/octet-stream");
  ranged.ranges = true;
  p.route("*", "/r", ranged);
  auto client = api::http_client();
  auto req = get(p.url("/r"));
  req.headers.push_back({"Range", "bytes=6-"});
  auto r = client.send(req);
  ASSERT_TRUE(r.head);
  EXPECT_EQ(r.head->status, 206);
  EXPECT_EQ(r.head->header("content-range"), "bytes 6-9/10");
  EXPECT_EQ(r.body, "6789");

  for (const char* m : {"HEAD", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    auto q = get(p.url("/r"));
    q.method = m;
    auto a = client.send(q);
    EXPECT_EQ(a.failure, HttpFailure::none) << m << " " << a.error;
    EXPECT_EQ(p.requests().back().method, m);
  }
  auto bad = get(p.url("/r"));
  bad.method = "GET /evil";
  EXPECT_EQ(client.send(bad).failure, HttpFailure::not_sent);
}

}  // namespace
