// The stand-in platform plays what it is told, byte for byte.
#include "platform/platform.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/hang_guard.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Answer;
using testing_support::Platform;

// The result of one raw libcurl exchange: its code, the status, the body, and all header lines as
// one string.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string head;
};

// Drives libcurl directly rather than the api client, so the platform is checked on its own; the
// default limit is k_hang_guard, so a hung exchange still ends the test.
Fetched fetch(const std::string& url, std::string method = "GET", std::vector<std::string> headers = {},
              std::string body = {}, long timeout_ms = std::chrono::milliseconds(testing_support::k_hang_guard).count(),
              bool gzip = false, std::function<void(std::size_t)> on_body = {}) {
  Fetched f;
  CURL* h = curl_easy_init();
  curl_slist* list = nullptr;
  for (auto& x : headers) list = curl_slist_append(list, x.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // CUSTOMREQUEST sends whatever method text is given, which lets a test send methods no route
  // knows.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  if (gzip) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // The unary plus turns the captureless lambda into a plain function pointer, the form libcurl's
  // C callback options take; returning s * n tells libcurl every byte was taken, and any other
  // count aborts the transfer.
  auto sink = +[](char* p, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  struct Body {
    std::string* text;
    std::function<void(std::size_t)>* seen;
  } body_sink{&f.body, &on_body};
  auto body_fn = +[](char* p, size_t s, size_t n, void* u) {
    auto* b = static_cast<Body*>(u);
    b->text->append(p, s * n);
    // on_body receives the running total of body bytes, not the size of the piece.
    if (*b->seen) (*b->seen)(b->text->size());
    return s * n;
  };
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, body_fn);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body_sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, sink);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &f.head);
  f.code = curl_easy_perform(h);
  // Read even after a failed perform; when no head came the status stays 0, as the hang case
  // checks.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  return f;
}

TEST(Platform, AnswersRoutesAndRecordsRequests) {
  Platform p;
  p.route("POST", "/api/launcher/x", Answer::json(R"({"ok":true})", 201));
  auto f = fetch(p.url("/api/launcher/x?a=%2F1"), "POST", {"X-Test: yes"}, R"({"b":2})");
  EXPECT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 201);
  EXPECT_EQ(f.body, R"({"ok":true})");
  auto reqs = p.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/launcher/x");
  EXPECT_EQ(reqs[0].target, "/api/launcher/x?a=%2F1");
  EXPECT_EQ(reqs[0].query, "a=%2F1");
  // Header lookup ignores case: "x-TEST" finds the "X-Test" header that was sent.
  EXPECT_EQ(reqs[0].header("x-TEST"), "yes");
  EXPECT_EQ(reqs[0].body, R"({"b":2})");
  EXPECT_EQ(p.count("POST", "/api/launcher/x"), 1u);

  // An unrouted path gets 404 with a fixed JSON error body.
  auto missing = fetch(p.url("/nothing"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"not found"})");
}

TEST(Platform, RecordsMethodsItCannotRoute) {
  Platform p;
  fetch(p.url("/api/launcher/x"), "PURGE-IT");
  ASSERT_TRUE(p.wait_for_requests(1));
  EXPECT_EQ(p.requests()[0].method, "PURGE-IT");
  EXPECT_EQ(p.requests()[0].path, "/api/launcher/x");
}

TEST(Platform, HandlersSeeTheRequest) {
  Platform p;
  int calls = 0;
  // The handler runs on each request with the query passed in; the counter proves it is called
  // afresh, giving "q1" then "q2".
  p.route("GET", "/n", [&](const testing_support::Received& r) {
    ++calls;
    return Answer::text(r.query + std::to_string(calls));
  });
  EXPECT_EQ(fetch(p.url("/n?q")).body, "q1");
  EXPECT_EQ(fetch(p.url("/n?q")).body, "q2");
}

// The longest matching prefix wins and an exact route beats every prefix; a path under no route
// falls to 404.
TEST(Platform, PrefixRoutesYieldToExactOnes) {
  Platform p;
  p.route_prefix("GET", "/games/", [](const testing_support::Received& r) { return Answer::text("any " + r.path); });
  p.route_prefix("GET", "/games/x/", [](const testing_support::Received&) { return Answer::text("longer"); });
  p.route("GET", "/games/exact", Answer::text("exact"));
  EXPECT_EQ(fetch(p.url("/games/a")).body, "any /games/a");
  EXPECT_EQ(fetch(p.url("/games/x/m")).body, "longer");
  EXPECT_EQ(fetch(p.url("/games/exact")).body, "exact");
  EXPECT_EQ(fetch(p.url("/other")).status, 404);
}

TEST(Platform, SendsGzipOnlyWhenAsked) {
  Platform p;
  std::string big(10000, 'x');
  Answer a = Answer::json("[\"" + big + "\"]");
  p.route("GET", "/plain", a);
  a.gzip = true;
  p.route("GET", "/gz", a);
  // Both fetches offer gzip; only the answer marked gzip comes back with Content-Encoding, and
  // libcurl decodes it to the same text.
  auto plain = fetch(p.url("/plain"), "GET", {}, {}, 5000, true);
  EXPECT_EQ(plain.body, "[\"" + big + "\"]");
  EXPECT_EQ(plain.head.find("Content-Encoding"), std::string::npos);
  auto gz = fetch(p.url("/gz"), "GET", {}, {}, 5000, true);
  EXPECT_EQ(gz.code, CURLE_OK);
  EXPECT_EQ(gz.body, "[\"" + big + "\"]");
  EXPECT_NE(gz.head.find("Content-Encoding: gzip"), std::string::npos);
}

TEST(Platform, BreaksStallsHangsAndDelays) {
  Platform p;
  Answer broken = Answer::text(std::string(1000, 'b'));
  broken.break_after = 100;
  p.route("GET", "/broken", broken);
  Answer stall = Answer::text(std::string(1000, 's'));
  stall.stall_after = 10;
  p.route("GET", "/stall", stall);
  Answer hang;
  hang.hang = true;
  p.route("GET", "/hang", hang);
  Answer slow = Answer::text("late");
  slow.delay = 300ms;
  p.route("GET", "/slow", slow);

  // break_after = 100 closes the connection after 100 of 1000 bytes; the head had come, so the
  // status is 200 and libcurl reports a partial file.
  auto b = fetch(p.url("/broken"));
  EXPECT_EQ(b.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.body.size(), 100u);

  // A 500 ms client limit ends the hang with a time-out and status 0, since no head arrived.
  auto h = fetch(p.url("/hang"), "GET", {}, {}, 500);
  EXPECT_EQ(h.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(h.status, 0);

  auto start = std::chrono::steady_clock::now();
  auto d = fetch(p.url("/slow"));
  EXPECT_EQ(d.body, "late");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  // The stalled answer's first bytes come however slow the machine; then nothing more until
  // the platform stops.
  std::mutex lock;
  std::condition_variable arrived;
  std::size_t got = 0;
  Fetched s;
  // The fetch runs on its own thread because it blocks until the platform stops; on_body publishes
  // the byte total under the lock so this thread can wait for the first ten bytes.
  std::thread client([&] {
    s = fetch(p.url("/stall"), "GET", {}, {}, std::chrono::milliseconds(testing_support::k_hang_guard).count(), false,
              [&](std::size_t bytes) {
                std::lock_guard l(lock);
                got = bytes;
                arrived.notify_all();
              });
  });
  {
    std::unique_lock l(lock);
    EXPECT_TRUE(arrived.wait_for(l, testing_support::k_hang_guard, [&] { return got >= 10; }));
  }
  // stop must end the stalled exchange: the client sees an error other than its own time-out, with
  // status 200 and the ten bytes kept.
  p.stop();
  client.join();
  EXPECT_NE(s.code, CURLE_OK);
  EXPECT_NE(s.code, CURLE_OPERATION_TIMEDOUT) << "ended by the stop, not by the client's limit";
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.body, std::string(10, 's'));
}

TEST(Platform, StopEndsHangingExchanges) {
  auto p = std::make_unique<Platform>();
  Answer hang;
  hang.hang = true;
  p->route("GET", "/hang", hang);
  CURLcode ended = CURLE_OK;
  std::thread client([&] { ended = fetch(p->url("/hang")).code; });
  // Waiting until the platform has recorded the request makes sure the hanging exchange is live
  // before stop is called.
  ASSERT_TRUE(p->wait_for_requests(1));
  p->stop();
  client.join();
  // Ended by the stop, not by the client's own limit.
  EXPECT_NE(ended, CURLE_OPERATION_TIMEDOUT);
}

TEST(Platform, RangesOnlyWhenTheAnswerHonoursThem) {
  Platform p;
  Answer ranged = Answer::text("0123456789", "application/octet-stream");
  ranged.ranges = true;
  p.route("GET", "/r", ranged);
  p.route("GET", "/whole", Answer::text("0123456789", "application/octet-stream"));

  struct Case {
    const char* path;
    const char* range;
    long status;
    const char* body;
    const char* content_range;
  } cases[] = {
      {"/r", "bytes=4-", 206, "456789", "Content-Range: bytes 4-9/10"},
      {"/r", "bytes=2-3", 206, "23", "Content-Range: bytes 2-3/10"},
      {"/r", "bytes=8-100", 206, "89", "Content-Range: bytes 8-9/10"},
      {"/r", "bytes=10-", 416, "", "Content-Range: bytes */10"},
      {"/r", nullptr, 200, "0123456789", nullptr},
      {"/whole", "bytes=4-", 200, "0123456789", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.range ? c.range : "-"));
    std::vector<std::string> headers;
    if (c.range) headers.push_back(std::string("Range: ") + c.range);
    auto f = fetch(p.url(c.path), "GET", headers);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.body, c.body);
    if (c.content_range)
      EXPECT_NE(f.head.find(c.content_range), std::string::npos) << f.head;
    else
      EXPECT_EQ(f.head.find("Content-Range"), std::string::npos) << f.head;
  }
}

TEST(Platform, ServesAFolderWithRanges) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "pub" / "g");
  testing_support::write_file(dir / "pub" / "g" / "build.zip", "PK-data-bytes");
  testing_support::write_file(dir / "secret", "no");
  Platform p;
  // Range works on served files: from 3 on "PK-data-bytes" leaves "data-bytes"; encoded ".." that
  // would climb out of pub to "secret" gets 404 like a missing file.
  p.serve_folder("/files/", dir / "pub");
  EXPECT_EQ(fetch(p.url("/files/g/build.zip")).body, "PK-data-bytes");
  auto part = fetch(p.url("/files/g/build.zip"), "GET", {"Range: bytes=3-"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "data-bytes");
  EXPECT_EQ(fetch(p.url("/files/%2e%2e/secret")).status, 404);
  EXPECT_EQ(fetch(p.url("/files/g/%2e%2e/%2e%2e/secret")).status, 404);
  EXPECT_EQ(fetch(p.url("/files/nothing")).status, 404);
}

TEST(Platform, SilentListenerAcceptsAndNeverAnswers) {
  testing_support::SilentListener silent;
  // A 300 ms limit keeps the check short; accepted but unanswered, the fetch can only end by
  // time-out.
  auto f = fetch(silent.base() + "/x", "GET", {}, {}, 300);
  EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT);
}

}  // namespace
