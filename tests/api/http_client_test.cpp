// The client's configuration and the three ways an exchange can end.
#include "api/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;
using api::HttpClient;
using api::HttpFailure;
using testing::HasSubstr;
using testing_support::Answer;

// Builds a request that carries only the URL; method and headers keep the HttpRequest defaults,
// which the routes registered for "GET" in these tests answer.
api::HttpRequest get(std::string url) {
  api::HttpRequest r;
  r.url = std::move(url);
  return r;
}

// Pins the values api::http_client() is configured with, then checks on the wire that the user
// agent and the gzip offer really reach the server, which the config fields alone would not prove.
TEST(HttpClient, ApiConfiguration) {
  auto c = api::http_client().config();
  EXPECT_EQ(c.user_agent, "ParluneLauncher/1.0.0");
  EXPECT_EQ(c.connect_timeout, 8s);
  EXPECT_EQ(c.total_timeout, 30s);
  EXPECT_TRUE(c.gzip);

  testing_support::Platform p;
  p.route("GET", "/x", Answer::json("1"));
  ASSERT_EQ(api::http_client().send(get(p.url("/x"))).body, "1");
  // at(0) throws if the send never reached the platform, so the test fails instead of reading an
  // empty list.
  auto r = p.requests().at(0);
  EXPECT_EQ(r.header("user-agent"), "ParluneLauncher/1.0.0");
  EXPECT_EQ(r.header("accept-encoding"), "gzip");
}

// Sends with limits that double until an answer's head came within one: every attempt lasts
// its whole limit, and a loaded machine that is slow to bring the head gets a longer one.
api::HttpResponse with_head(std::chrono::seconds first,
                            const std::function<api::HttpResponse(std::chrono::seconds)>& send) {
  // Limits run first, 2·first, 4·first and so on; with first = 1 s that is 1, 2, 4, 8, 16 and 32
  // s, and the return below ends the loop at 32 s at the latest, so at most six attempts run.
  for (auto limit = first;; limit *= 2) {
    auto start = std::chrono::steady_clock::now();
    api::HttpResponse r = send(limit);
    // The peer never finishes, so each attempt must last at least its limit; an earlier return
    // would mean the exchange ended for some other reason.
    EXPECT_GE(std::chrono::steady_clock::now() - start, limit);
    if (r.head || limit >= 32s) return r;  // no head in half a minute: a fault, not load
  }
}

// The budget covers a peer that accepts and never answers, before and after the head: the
// exchange lasts the budget, then ends with a time-out although the peer would stay silent
// for good. A short budget stands in for the 30 s one.
TEST(HttpClient, TotalTimeoutCoversTheWholeExchange) {
  constexpr auto budget = 1s;
  auto config = api::api_client_config();
  config.total_timeout = budget;

  // The listener accepts the connection but never writes, so no head can arrive and only the total
  // limit can end the exchange; with nothing of an answer received the failure is not_sent.
  testing_support::SilentListener silent;
  auto start = std::chrono::steady_clock::now();
  auto r = HttpClient(config).send(get(silent.base() + "/api/launcher/home"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, budget);
  EXPECT_EQ(r.failure, HttpFailure::not_sent);
  EXPECT_FALSE(r.head);
  EXPECT_THAT(r.detail, HasSubstr("timed out"));

  testing_support::Platform p;
  // stall_after = 4 sends the first four bytes of the body and then holds the connection open,
  // which is why the body expected below is exactly `{"a`.
  Answer stall = Answer::json(R"({"a":"0123456789"})");
  stall.stall_after = 4;
  p.route("GET", "/stall", stall);
  // config is captured by reference and its total_timeout is reset before each try, so every
  // attempt builds a fresh client with the current limit.
  auto s = with_head(budget, [&](std::chrono::seconds limit) {
    config.total_timeout = limit;
    return HttpClient(config).send(get(p.url("/stall")));
  });
  // The same time-out, once the head has come, is reported as a body failure, and the four bytes
  // that did arrive stay in the body.
  EXPECT_EQ(s.failure, HttpFailure::body);
  ASSERT_TRUE(s.head);
  EXPECT_EQ(s.head->status, 200);
  EXPECT_EQ(s.body, R"({"a")");
  EXPECT_THAT(s.detail, HasSubstr("timed out"));
}

// Covers failures after the head (a body cut off after 3 bytes, a body labelled gzip that is not)
// and failures before any answer (a port no longer served, an empty URL, a file URL); texts with a
// variable tail are matched by prefix only.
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
  // A decode failure yields the fixed api::k_decode_error text, not a prefix plus detail.
  EXPECT_EQ(g.error, api::k_decode_error);

  std::string closed;
  {
    // gone is destroyed at the closing brace, so its base address names a port the platform no
    // longer serves.
    testing_support::Platform gone;
    closed = gone.base();
  }
  auto c = client.send(get(closed + "/x"));
  EXPECT_EQ(c.failure, HttpFailure::not_sent);
  EXPECT_TRUE(c.error.starts_with("error sending request for url (" + closed + "/x): ")) << c.error;

  // Neither an empty URL nor a file URL produces an exchange; both end as not_sent.
  auto u = client.send(get(""));
  EXPECT_EQ(u.failure, HttpFailure::not_sent);
  EXPECT_EQ(client.send(get("file:///etc/hostname")).failure, HttpFailure::not_sent);
}

TEST(HttpClient, SensitiveValuesNeverReachTheText) {
  auto client = api::http_client();
  // Port 1 on the loopback address is expected to refuse, so the send fails before any answer and
  // its error text is the only output to check.
  api::HttpRequest r = get("http://127.0.0.1:1/x");
  // The third field marks the header as sensitive; its value even carries a newline, and the test
  // requires that the value appear nowhere in the error text.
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
  // A default HttpConfig instead of http_client(), so no user-agent header goes out; the
  // 300000-byte body in 1000-byte chunks forces many body callbacks.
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
  // A null head callback is accepted; the body callback returns false once 5000 or more bytes have
  // been counted, which ends the stream as stopped well short of 300000.
  auto stopped = client.stream(get(p.url("/big")), nullptr, [&](std::string_view piece) {
    got += piece.size();
    return got < 5000;
  });
  EXPECT_EQ(stopped.failure, HttpFailure::stopped);
  EXPECT_LT(got, 300000u);

  // Refusing at the head also stops the exchange as stopped, yet the head is still reported in the
  // result.
  auto refused_head = client.stream(
      get(p.url("/big")), [](const api::HttpHead&) { return false; }, [](std::string_view) { return true; });
  EXPECT_EQ(refused_head.failure, HttpFailure::stopped);
  ASSERT_TRUE(refused_head.head);
}

TEST(HttpClient, RangeHeaderAndMethods) {
  testing_support::Platform p;
  Answer ranged = Answer::text("0123456789", "application/octet-stream");
  ranged.ranges = true;
  // Registered for "*", so the same answer serves every method sent in the loop below.
  p.route("*", "/r", ranged);
  auto client = api::http_client();
  auto req = get(p.url("/r"));
  // With ranges honoured, "bytes=6-" over the 10-byte "0123456789" gives 206, Content-Range bytes
  // 6-9/10 and the last four characters.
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
  // A method holding a space and a path would corrupt the request line; the client ends it as
  // not_sent.
  bad.method = "GET /evil";
  EXPECT_EQ(client.send(bad).failure, HttpFailure::not_sent);
}

}  // namespace

namespace {

// What the download and the updater ask of the client beyond the API's needs.
TEST(HttpClient, RangeStartAndContentLength) {
  testing_support::Platform p;
  Answer ranged = Answer::text("0123456789", "application/octet-stream");
  ranged.ranges = true;
  p.route("GET", "/r", ranged);
  api::HttpClient client(api::HttpConfig{});
  struct Case {
    std::optional<std::uint64_t> from;
    long status;
    std::optional<std::uint64_t> length;
    std::string body;
  };
  // Without a start the whole body comes with 200 and content_length 10; add_range_header from 4
  // must send "bytes=4-" and yield 206 with content_length 6, the length of "456789".
  for (const Case& c : {Case{std::nullopt, 200, 10, "0123456789"}, Case{4, 206, 6, "456789"}}) {
    auto req = get(p.url("/r"));
    if (c.from) api::add_range_header(req, *c.from);
    std::optional<api::HttpHead> head;
    std::string body;
    auto r = client.stream(
        req,
        [&](const api::HttpHead& h) {
          head = h;
          return true;
        },
        [&](std::string_view piece) {
          body.append(piece);
          return true;
        });
    ASSERT_EQ(r.failure, HttpFailure::none) << r.error;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(head->content_length, c.length);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(p.requests().back().header("range"),
              c.from ? std::optional("bytes=" + std::to_string(*c.from) + "-") : std::nullopt);
  }
}

TEST(HttpClient, TickStopsAStalledExchange) {
  testing_support::Platform p;
  Answer stall = Answer::text(std::string(10000, 'x'), "application/octet-stream");
  stall.stall_after = 100;
  p.route("GET", "/stall", stall);
  api::HttpClient client(api::HttpConfig{});
  std::size_t got = 0;
  int ticks = 0;
  auto r = client.stream(
      get(p.url("/stall")), nullptr,
      [&](std::string_view piece) {
        got += piece.size();
        return true;
      },
      [&] { return got < 100 || ++ticks < 2; });
  EXPECT_EQ(r.failure, HttpFailure::stopped);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(ticks, 2);
}

// A body that stops for good ends once it has been silent for the stall time, and not before.
TEST(HttpClient, StallTimeoutEndsASilentBody) {
  testing_support::Platform p;
  Answer stall = Answer::text(std::string(10000, 'x'), "application/octet-stream");
  stall.stall_after = 0;  // bytes that came would hold libcurl's average speed up for seconds
  p.route("GET", "/stall", stall);
  // Here the limit is the stall time, not the total one; with_head also checks that each attempt
  // lasted at least that long, which is the "not before" half of the rule.
  auto r = with_head(1s, [&](std::chrono::seconds limit) {
    api::HttpConfig config;
    config.stall_timeout = limit;
    return api::HttpClient(config).send(get(p.url("/stall")));
  });
  EXPECT_EQ(r.failure, HttpFailure::body) << r.detail;
  EXPECT_TRUE(r.body.empty());
  EXPECT_THAT(r.detail, HasSubstr("too slow"));
}

TEST(HttpClient, EncodingsOffered) {
  testing_support::Platform p;
  p.route("GET", "/x", Answer::text("x"));
  struct Case {
    bool gzip, any;
    std::optional<std::string> offered;  // nullopt: no header; "*": more than gzip alone
  };
  // gzip alone offers exactly "gzip", neither flag offers no header, and any_encoding offers a
  // list that includes gzip but is more than gzip alone.
  for (const Case& c : {Case{true, false, "gzip"}, Case{false, false, std::nullopt}, Case{false, true, "*"}}) {
    api::HttpConfig config;
    config.gzip = c.gzip;
    config.any_encoding = c.any;
    ASSERT_EQ(api::HttpClient(config).send(get(p.url("/x"))).failure, HttpFailure::none);
    auto sent = p.requests().back().header("accept-encoding");
    if (c.offered == "*") {
      ASSERT_TRUE(sent);
      EXPECT_NE(sent->find("gzip"), std::string::npos) << *sent;
      EXPECT_NE(*sent, "gzip");
    } else {
      EXPECT_EQ(sent, c.offered);
    }
  }
}

TEST(HttpClient, HttpsOnlyRefusesPlainHttp) {
  testing_support::Platform p;
  p.route("GET", "/x", Answer::text("x"));
  api::HttpConfig config;
  config.https_only = true;
  // With https_only a plain http URL ends as not_sent with a detail, and the platform records no
  // request at all.
  auto r = api::HttpClient(config).send(get(p.url("/x")));
  EXPECT_EQ(r.failure, HttpFailure::not_sent);
  EXPECT_FALSE(r.detail.empty());
  EXPECT_TRUE(p.requests().empty());
}

// The API sends the form it checked; the others leave the address to libcurl.
TEST(HttpClient, UrlSentAsCheckedOrAsGiven) {
  testing_support::Platform p;
  p.route("GET", "/b/x", Answer::text("x"));
  for (bool normalise : {true, false}) {
    api::HttpConfig config;
    config.normalise_url = normalise;
    // Only /b/x is routed; %2e%2e is an encoded "..", so resolved the address becomes /b/x and
    // gets 200, while sent as given the platform finds no route and answers 404.
    auto r = api::HttpClient(config).send(get(p.url("/a/%2e%2e/b/x")));
    ASSERT_EQ(r.failure, HttpFailure::none) << r.error;
    ASSERT_TRUE(r.head);
    EXPECT_EQ(r.head->status, normalise ? 200 : 404) << normalise;
  }
}

TEST(HttpClient, UrlTarget) {
  struct Case {
    const char* url;
    std::optional<std::pair<std::string, std::string>> target;
  };
  // url_target keeps scheme and host only: the port and user info are dropped, an IPv6 host keeps
  // its brackets, and text that is no URL, or empty, gives nullopt.
  const Case cases[] = {
      {"https://example.org:8443/x", std::pair{"https", "example.org"}},
      {"http://[::1]:8080/", std::pair{"http", "[::1]"}},
      {"http://user@localhost/", std::pair{"http", "localhost"}},
      {"not an address", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = api::url_target(c.url);
    ASSERT_EQ(t.has_value(), c.target.has_value()) << c.url;
    if (!t) continue;
    EXPECT_EQ(t->scheme, c.target->first) << c.url;
    EXPECT_EQ(t->host, c.target->second) << c.url;
  }
}

}  // namespace
