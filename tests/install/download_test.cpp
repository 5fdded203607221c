/*
 * Tests install::download_build, which streams a URL into a partial file and returns the SHA-256
 * digest of that file, or a JobError holding either a failure text or a Stopped pause or cancel. A
 * local Platform serves scripted answers and records each request, a RecordingHost collects the
 * progress events the step emits, and a JobCtl carries pause and cancel requests into the running
 * step. The fixture runs the step either on the calling thread or on a runtime task, so a test can
 * change the control state while bytes are still arriving.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "install/download_build.h"
#include "install/install_fixture.h"
#include "platform/platform.h"
#include "runtime/task_runtime.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using install::JobCtl;
using install::JobError;
using install::JobState;
using install::Stopped;
using install_testing::pattern;
using install_testing::RecordingHost;
using install_testing::ScopedEnv;
using testing_support::Answer;
using testing_support::Platform;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using namespace std::chrono_literals;

namespace {

// The failure's text; a stop is no text.
std::string text_of(const JobError& e) {
  // get_if gives null when the variant holds a Stopped, so an unexpected stop still prints as
  // readable text in a failed expectation.
  const auto* text = std::get_if<std::string>(&e);
  return text ? *text : "(stopped: " + std::to_string(static_cast<int>(std::get<Stopped>(e))) + ")";
}

// Each test builds its own fixture, so the temporary folder, the routes, the recorded events and
// the control state all start fresh.
struct DownloadFixture {
  TempDir tmp;
  Platform platform;
  RecordingHost host;
  JobCtl ctl;
  // part is built from tmp, so tmp must stay declared before it and thus constructed first.
  fs::path part = tmp / "game-1-2-3-4-5.part";
  // Passed by reference: the step reads it as the count already on disk and advances it as it
  // writes, so tests can check it after a break or a pause.
  std::uint64_t received = 0;
  // Keeps the throttle variable unset while the fixture lives, so downloads run at full speed
  // unless a test sets it again.
  ScopedEnv no_throttle{"PARLUNE_DL_THROTTLE", std::nullopt};

  // Runs the step on the calling thread with its default clock; the progress test calls
  // download_build itself to pass a clock.
  std::expected<std::string, install::JobError> run(const std::string& url, std::uint64_t size = 0) {
    return install::download_build(host, "game", url, part, received, size, ctl);
  }
  // "/b": the bytes in small pieces with pauses between them.
  void serve_slowly(std::size_t size) {
    // 4000-byte pieces 10 ms apart make 400,000 bytes take about a second, time enough for a stop
    // to land mid-stream.
    Answer a = Answer::text(pattern(size), "application/octet-stream");
    a.chunk_size = 4000;
    a.chunk_delay = std::chrono::milliseconds(10);
    platform.route("GET", "/b", a);
  }
  // Starts the step on "/b", asks it to stop once it reports progress, answers its end.
  std::expected<std::string, install::JobError> stop_midway(JobState request, std::uint64_t size = 0) {
    auto fut = start(platform.url("/b"), size);
    // Waiting for the first downloading event means some bytes arrived before the request, so a
    // pause has something to keep.
    EXPECT_TRUE(host.wait_for("game", "downloading"));
    ctl.store(request);
    // The hang guard bounds the wait, so a step that ignores the request fails the test instead of
    // blocking it.
    EXPECT_EQ(fut.wait_for(testing_support::k_hang_guard), std::future_status::ready);
    return fut.get();
  }
  // Runs the step on a task of its own, as the job does.
  std::future<std::expected<std::string, install::JobError>> start(const std::string& url, std::uint64_t size = 0) {
    // The promise is shared so it outlives this call; the task also captures this, so the fixture
    // must outlive it, and every caller waits on the future before returning.
    auto done = std::make_shared<std::promise<std::expected<std::string, install::JobError>>>();
    auto fut = done->get_future();
    runtime::global().spawn([this, url, size, done] { done->set_value(run(url, size)); });
    return fut;
  }
};

}  // namespace

TEST(Download, NewDownloadSendsNoRangeAndWritesTheBody) {
  DownloadFixture f;
  const std::string body = pattern(300'000);
  f.platform.route("GET", "/b.zip", Answer::text(body, "application/zip"));
  // received stays 0, so these stale bytes must be truncated away rather than appended to.
  write_file(f.part, "stale bytes that must go");
  auto digest = f.run(f.platform.url("/b.zip"));
  ASSERT_TRUE(digest);
  EXPECT_EQ(f.received, body.size());
  EXPECT_EQ(read_file(f.part), body);
  EXPECT_EQ(*digest, install::sha256_file(f.part).value()) << "the stale bytes are not hashed";
  auto reqs = f.platform.requests("GET", "/b.zip");
  ASSERT_EQ(reqs.size(), 1u);
  // A fresh download sends neither a Range header nor a User-Agent.
  EXPECT_FALSE(reqs[0].header("range"));
  EXPECT_FALSE(reqs[0].header("user-agent"));
}

// The digest covers the bytes already on disk as well: more than one read of them, and
// more than one write after them.
TEST(Download, ResumeFromAPartialFile) {
  const std::string body = pattern(3'500'000);
  const std::size_t kept = 1'500'000;
  struct Case {
    const char* name;
    bool ranges;
  };
  // With ranges the server answers 206 with the rest and the step appends; without, it sends the
  // whole body with 200 and the step must start the file over. Both end with the same file and
  // digest.
  for (const Case& c : {Case{"206 appends", true}, Case{"200 restarts", false}}) {
    DownloadFixture f;
    Answer a = Answer::text(body, "application/octet-stream");
    a.ranges = c.ranges;
    f.platform.route("GET", "/b", a);
    write_file(f.part, body.substr(0, kept));
    f.received = kept;
    auto digest = f.run(f.platform.url("/b"), body.size());
    ASSERT_TRUE(digest) << c.name;
    auto reqs = f.platform.requests("GET", "/b");
    ASSERT_EQ(reqs.size(), 1u);
    // The range starts at the kept count: 1,500,000 bytes on disk means bytes=1500000-.
    EXPECT_EQ(reqs[0].header("range").value_or(""), "bytes=1500000-") << c.name;
    EXPECT_EQ(f.received, body.size()) << c.name;
    EXPECT_EQ(read_file(f.part) == body, true) << c.name;
    EXPECT_EQ(*digest, install::sha256_file(f.part).value()) << c.name;
  }
}

TEST(Download, StatusFailuresLeaveThePartialFile) {
  struct Case {
    int status;
    bool ranges;
    std::string expected;
  };
  // The first case has ranges on and received equal to the whole 10-byte body, so the request asks
  // from byte 10 and the server answers 416.
  const Case cases[] = {
      {200, true, "Download failed: HTTP 416 Range Not Satisfiable"},  // the file is already whole
      {404, false, "Download failed: HTTP 404 Not Found"},
      {599, false, "Download failed: HTTP 599 <unknown status code>"},
      {302, false, "Download failed: HTTP 302 Found"},  // a redirect without a place to go
  };
  for (const auto& c : cases) {
    DownloadFixture f;
    Answer a = Answer::text("0123456789", "application/octet-stream", c.status);
    a.ranges = c.ranges;
    f.platform.route("GET", "/b", a);
    write_file(f.part, "0123456789");
    f.received = 10;
    auto out = f.run(f.platform.url("/b"));
    ASSERT_FALSE(out) << c.status;
    EXPECT_EQ(text_of(out.error()), c.expected);
    // For every failing status the partial file is left exactly as it was.
    EXPECT_EQ(read_file(f.part), "0123456789");
  }
  DownloadFixture f;  // a failure before the file is opened creates no file
  auto out = f.run(f.platform.url("/missing"));
  ASSERT_FALSE(out);
  EXPECT_EQ(text_of(out.error()), "Download failed: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(f.part));
}

TEST(Download, RequestsThatCannotBeSent) {
  DownloadFixture f;
  // An empty URL, two schemes other than HTTP and a closed port all fail before any file is
  // opened; only the prefix is pinned, with some detail after it.
  const std::vector<std::string> urls = {"", "file:///etc/passwd", "ftp://127.0.0.1/x", "http://127.0.0.1:1/closed"};
  for (const auto& url : urls) {
    auto out = f.run(url);
    ASSERT_FALSE(out) << url;
    EXPECT_TRUE(text_of(out.error()).starts_with("Download failed: ")) << text_of(out.error());
    EXPECT_GT(text_of(out.error()).size(), std::string("Download failed: ").size()) << url;
    EXPECT_FALSE(fs::exists(f.part)) << url;
  }
}

// The 302 is followed to its Location, and the gzip-encoded body at /real is decoded, so the file
// holds the plain bytes.
TEST(Download, FollowsRedirectsAndDecodesGzip) {
  DownloadFixture f;
  const std::string body = pattern(70'000);
  Answer moved = Answer::text("", "", 302);
  moved.headers = {{"Location", "/real"}};
  f.platform.route("GET", "/b", moved);
  Answer real = Answer::text(body, "application/octet-stream");
  real.gzip = true;
  f.platform.route("GET", "/real", real);
  ASSERT_TRUE(f.run(f.platform.url("/b")));
  EXPECT_EQ(read_file(f.part), body);
}

// The stream breaks after 40,000 of 100,000 bytes; those bytes stay on disk and in received, and
// the text asks for Resume, which continues from them.
TEST(Download, BrokenStreamKeepsWhatArrived) {
  DownloadFixture f;
  Answer a = Answer::text(pattern(100'000), "application/octet-stream");
  a.break_after = 40'000;
  a.chunk_size = 10'000;
  f.platform.route("GET", "/b", a);
  auto out = f.run(f.platform.url("/b"));
  ASSERT_FALSE(out);
  EXPECT_TRUE(text_of(out.error()).starts_with("Connection lost: ")) << text_of(out.error());
  EXPECT_TRUE(text_of(out.error()).ends_with(" – press Resume to continue")) << text_of(out.error());
  EXPECT_EQ(read_file(f.part), pattern(100'000).substr(0, 40'000));
  EXPECT_EQ(f.received, 40'000u);
}

// A missing parent folder gives the OS error text alone, while a failing write gets the Disk write
// failed prefix; /dev/full opens fine and fails each write with ENOSPC.
TEST(Download, FileProblems) {
  {
    DownloadFixture f;
    f.platform.route("GET", "/b", Answer::text("abc"));
    f.part = f.tmp / "no-such-folder" / "x.part";
    auto out = f.run(f.platform.url("/b"));
    ASSERT_FALSE(out);
    EXPECT_EQ(text_of(out.error()), "No such file or directory (os error 2)");
  }
  {
    DownloadFixture f;
    f.platform.route("GET", "/b", Answer::text(pattern(10'000)));
    fs::create_symlink("/dev/full", f.part);
    auto out = f.run(f.platform.url("/b"));
    ASSERT_FALSE(out);
    EXPECT_EQ(text_of(out.error()), "Disk write failed: No space left on device (os error 28)");
  }
}

// A pause ends with one paused event carrying the bytes written, the total and a zero rate, and
// the file holds exactly the first received bytes of the pattern.
TEST(Download, PauseKeepsEverythingWrittenAndReportsIt) {
  DownloadFixture f;
  f.serve_slowly(400'000);
  auto out = f.stop_midway(JobState::PauseRequested, 400'000);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), JobError(Stopped::paused));
  auto events = f.host.events();
  ASSERT_EQ(events.back().phase(), "paused");
  EXPECT_EQ(events.back().text, R"({"slug":"game","phase":"paused","received":)" + std::to_string(f.received) +
                                    R"(,"total":400000,"bytesPerSec":0,"message":""})");
  EXPECT_GT(f.received, 0u);
  EXPECT_LT(f.received, 400'000u);
  EXPECT_EQ(read_file(f.part), pattern(400'000).substr(0, f.received));
}

// A cancel deletes the partial file and emits no final event of its own: every event recorded is a
// downloading one.
TEST(Download, CancelDeletesThePartialFile) {
  DownloadFixture f;
  f.serve_slowly(400'000);
  auto out = f.stop_midway(JobState::CancelRequested);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), JobError(Stopped::cancelled));
  EXPECT_FALSE(fs::exists(f.part));
  for (const auto& e : f.host.events()) EXPECT_EQ(e.phase(), "downloading");
}

TEST(Download, PauseBeforeTheFirstChunkTakesEffectAtIt) {
  const std::string body = pattern(50'000);
  struct Case {
    const char* name;
    std::uint64_t had;                  // bytes in the partial file beforehand
    std::chrono::milliseconds head_in;  // the client ticks while it waits for the head
  };
  const Case cases[] = {{"fresh", 0, 0ms}, {"fresh, late head", 0, 1500ms}, {"resumed", 1000, 0ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadFixture f;
    Answer a = Answer::text(body, "application/octet-stream");
    a.ranges = true;
    a.delay = c.head_in;
    f.platform.route("GET", "/b", a);
    if (c.had > 0) write_file(f.part, body.substr(0, c.had));
    f.received = c.had;
    // Requested before the call: the step still sends its one request, creates the file (empty in
    // the fresh cases), then stops at the first piece without writing it, emitting a single paused
    // event.
    f.ctl.store(JobState::PauseRequested);
    auto out = f.run(f.platform.url("/b"), body.size());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), JobError(Stopped::paused));
    EXPECT_EQ(f.platform.count("GET", "/b"), 1u);
    ASSERT_TRUE(fs::exists(f.part));
    EXPECT_EQ(read_file(f.part), body.substr(0, c.had));
    ASSERT_EQ(f.host.events().size(), 1u);
    EXPECT_EQ(f.host.events().back().text, R"({"slug":"game","phase":"paused","received":)" + std::to_string(c.had) +
                                               R"(,"total":50000,"bytesPerSec":0,"message":""})");
  }
}

// break_after 0 cuts the stream before any byte; with a pause pending, that failure is reported as
// a pause and received stays at 1000.
TEST(Download, AStreamFailureWhilePausedIsAPause) {
  DownloadFixture f;
  Answer a = Answer::text(pattern(10'000), "application/octet-stream");
  a.ranges = true;
  a.break_after = 0;
  f.platform.route("GET", "/b", a);
  write_file(f.part, pattern(10'000).substr(0, 1000));
  f.received = 1000;
  f.ctl.store(JobState::PauseRequested);
  auto out = f.run(f.platform.url("/b"), 10'000);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), JobError(Stopped::paused));
  ASSERT_FALSE(f.host.events().empty());
  EXPECT_EQ(f.host.events().back().phase(), "paused");
  EXPECT_EQ(f.host.events().back().received(), 1000u);
  EXPECT_EQ(read_file(f.part), pattern(1000));
}

TEST(Download, PauseDuringAStallTakesEffectWithoutNewData) {
  DownloadFixture f;
  Answer a = Answer::text(pattern(100'000), "application/octet-stream");
  a.stall_after = 20'000;
  f.platform.route("GET", "/b", a);
  // file_size reports an error until the step has created the file; the loop below waits through
  // that as well as through a short file.
  auto fut = f.start(f.platform.url("/b"));
  // Every byte before the stall is on disk: from here on nothing comes.
  std::error_code ec;
  while (fs::file_size(f.part, ec) < 20'000 || ec) std::this_thread::sleep_for(2ms);
  // No piece will arrive after the stall, so the step must notice the pause without new data to
  // wake it.
  f.ctl.store(JobState::PauseRequested);
  ASSERT_EQ(fut.wait_for(testing_support::k_hang_guard), std::future_status::ready);
  EXPECT_EQ(fut.get().error(), JobError(Stopped::paused));
  EXPECT_EQ(read_file(f.part), pattern(20'000));
}

TEST(Download, ProgressAtMostEvery150ms) {
  DownloadFixture f;
  Answer a = Answer::text(pattern(100'000), "application/octet-stream");
  a.chunk_size = 1000;
  a.chunk_delay = 10ms;
  f.platform.route("GET", "/b", a);
  // Each reading of the step's clock is 30 ms after the one before, however fast the pieces
  // come; each event is stamped with the reading its step last took.
  const auto begun = std::chrono::steady_clock::time_point{};
  auto reading = begun;
  std::vector<std::chrono::steady_clock::time_point> stamps;
  f.host.on_emit = [&](const install_testing::RecordingHost::Event&) { stamps.push_back(reading); };
  // Each call adds 30 ms, so at least five clock readings must pass between two events to reach
  // 150 ms.
  auto clock = [&] { return reading += 30ms; };
  ASSERT_TRUE(install::download_build(f.host, "game", f.platform.url("/b"), f.part, f.received, 100'000, f.ctl, clock));
  auto events = f.host.events();
  ASSERT_GE(events.size(), 2u);
  ASSERT_EQ(stamps.size(), events.size());
  auto last = begun;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    EXPECT_EQ(e.phase(), "downloading");
    EXPECT_GE(stamps[i] - last, 150ms);
    last = stamps[i];
    EXPECT_GT(e.received(), previous);
    previous = e.received();
    EXPECT_EQ(e.payload["total"], 100'000);
    // Every event carries a positive rate and the fixed total of 100,000.
    EXPECT_GT(e.payload["bytesPerSec"].get<std::uint64_t>(), 0u);
  }
}

// received starts at 900,000; a rate that counted those bytes would dwarf what 1000 bytes per 10
// ms can give.
TEST(Download, RateCountsOnlyThisRun) {
  DownloadFixture f;
  const std::string body = pattern(1'000'000);
  Answer a = Answer::text(body, "application/octet-stream");
  a.ranges = true;
  a.chunk_size = 1000;
  a.chunk_delay = 10ms;
  f.platform.route("GET", "/b", a);
  write_file(f.part, body.substr(0, 900'000));
  f.received = 900'000;
  auto fut = f.start(f.platform.url("/b"), body.size());
  // Once downloading events are in, the cancel ends the run early; only the rates reported so far
  // are checked.
  ASSERT_TRUE(f.host.wait_for("game", "downloading", 2));
  f.ctl.store(JobState::CancelRequested);
  fut.wait();
  // About 100 bytes per 10 ms: nothing like the 900 kB already held.
  for (const auto& e : f.host.events())
    if (e.phase() == "downloading") {
      EXPECT_LT(e.payload["bytesPerSec"].get<std::uint64_t>(), 400'000u);
    }
}

TEST(Download, ThrottleWaitsOnTheTaskAlone) {
  DownloadFixture f;
  // Set after the fixture, so it overrides the fixture's unset throttle for this test only.
  ScopedEnv throttle("PARLUNE_DL_THROTTLE", "+20000");
  f.platform.route("GET", "/b", Answer::text(pattern(30'000), "application/octet-stream"));
  auto began = std::chrono::steady_clock::now();
  auto fut = f.start(f.platform.url("/b"));
  ASSERT_TRUE(f.platform.wait_for_requests(1));
  // Blocking work and other tasks still run while the download waits: they end before it.
  auto quick = runtime::global().spawn_blocking([] { return 7; });
  EXPECT_EQ(quick.get(), 7);
  std::promise<void> ran;
  runtime::global().spawn([&] { ran.set_value(); });
  ran.get_future().wait();
  // wait_for(0s) only peeks: the download must still be running after the other work ended.
  EXPECT_EQ(fut.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(fut.get());
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1200ms);  // 30 kB at 20 kB/s
  EXPECT_EQ(read_file(f.part), pattern(30'000));
}
