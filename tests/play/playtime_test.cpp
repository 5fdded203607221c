/*
 * Tests play::report_playtime and play::playtime_report_task against the fixture's scripted
 * platform. Each test signs in (or doesn't) and puts installed records with pending seconds into
 * the store. It then routes the answer for POST /api/launcher/playtime and runs a report.
 * Afterwards it checks the recorded request bodies, the pending seconds left in memory and what
 * was saved to the installed file. The cases cover send order, the signed-out and offline paths,
 * how each answer status decides what is taken off, a restart after a cut-off run, waiting for a
 * report under way, and two overlapping reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "play/fixture.h"
#include "play/playtime.h"

namespace fs = std::filesystem;
using core::Json;
using play_testing::PlayTest;
using testing_support::Answer;
using testing_support::closed_base;
using testing_support::Received;

namespace {

class PlaytimeTest : public PlayTest {
 protected:
  // Parses every recorded playtime POST body in the order the platform received them, so tests
  // compare whole JSON objects rather than raw strings.
  std::vector<Json> sent() const {
    std::vector<Json> out;
    for (const auto& r : platform.requests("POST", "/api/launcher/playtime")) out.push_back(Json::parse(r.body));
    return out;
  }
  // Answers the playtime endpoint with an empty JSON body. The callback picks the status from the
  // parsed request.
  void answer_with(std::function<int(const Json& body)> status) {
    platform.route("POST", "/api/launcher/playtime",
                   [status](const Received& r) { return Answer::json("{}", status(Json::parse(r.body))); });
  }
};

TEST_F(PlaytimeTest, SendsWhatIsPendingInSlugOrder) {
  sign_in();
  answer_with([](const Json&) { return 200; });
  put(record("zeta", "g-z", 12));
  put(record("alpha", "g-a", 30));
  // Zero pending seconds: the expected request list below shows this record is not sent at all.
  put(record("idle", "g-i", 0));

  play::report_playtime(*store);

  // Sent in slug order (alpha before zeta), not in the order the records were put. Each body
  // carries only gameId and seconds.
  EXPECT_EQ(sent(), (std::vector<Json>{{{"gameId", "g-a"}, {"seconds", 30}}, {{"gameId", "g-z"}, {"seconds", 12}}}));
  // Checked as text because the Json comparison above ignores formatting: the body is compact,
  // with gameId before seconds.
  EXPECT_EQ(platform.requests("POST", "/api/launcher/playtime")[0].body, R"({"gameId":"g-a","seconds":30})");
  EXPECT_EQ(get("alpha")->pendingPlaytime, 0u);
  EXPECT_EQ(get("zeta")->pendingPlaytime, 0u);
  // The zeroed counters reach the file on disk too, not only the in-memory store.
  EXPECT_EQ(Json::parse(testing_support::read_file(installed_file()))["alpha"]["pendingPlaytime"], 0);
}

TEST_F(PlaytimeTest, NothingPendingStillSaves) {
  sign_in();
  put(record("alpha", "g-a", 0));
  play::report_playtime(*store);
  // No request goes out, yet the installed file below is still written.
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_TRUE(fs::exists(installed_file()));
}

TEST_F(PlaytimeTest, SignedOutDoesNothing) {
  put(record("alpha", "g-a", 30));
  play::report_playtime(*store);
  EXPECT_TRUE(platform.requests().empty());
  // Signed out, neither a request nor a save happens, and the 30 pending seconds stay.
  EXPECT_FALSE(fs::exists(installed_file()));
  EXPECT_EQ(get("alpha")->pendingPlaytime, 30u);
}

// While alpha's request is waiting, the route edits the store, so only the seconds actually sent
// are taken off what is pending by the time the answer is booked. For example, in "accepted while
// more was booked", 30 are sent and 20 are added meanwhile, giving 50; minus 30 leaves 20.
TEST_F(PlaytimeTest, AnswersDecideWhatIsTakenOff) {
  struct Case {
    const char* name;
    int status;
    std::uint64_t booked_meanwhile;
    bool removed_meanwhile;
    std::optional<std::uint64_t> pending_after;  // none: the record is gone
  };
  const Case cases[] = {
      {"accepted", 200, 0, false, 0},
      {"accepted while more was booked", 200, 20, false, 20},
      {"unknown game counts as delivered", 404, 0, false, 0},
      {"unknown game keeps what was booked meanwhile", 404, 5, false, 5},
      {"unavailable keeps", 503, 0, false, 30},
      {"refused sign-in keeps", 401, 0, false, 30},
      {"removed while under way", 200, 0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    // Each case starts from an empty installed map and no recorded requests, so records and counts
    // from the previous case do not leak in.
    store->installed.set({});
    platform.clear_requests();
    put(record("alpha", "g-a", 30));
    put(record("beta", "g-b", 4));
    // Captures the case by reference and runs while report_playtime waits for alpha's answer. The
    // store edit therefore lands between reading the pending seconds and booking the result.
    platform.route("POST", "/api/launcher/playtime", [&](const Received& r) {
      if (Json::parse(r.body)["gameId"] == "g-a") {
        store->installed.with([&](store::InstalledMap& map) {
          if (c.removed_meanwhile)
            map.erase("alpha");
          else
            map["alpha"].pendingPlaytime += c.booked_meanwhile;
        });
        // Per the table, 404 is booked like 200, while 503 and 401 leave all 30 seconds pending.
        return Answer::json("{}", c.status);
      }
      return Answer::json("{}", 200);
    });

    play::report_playtime(*store);

    // Whatever alpha's answer, beta's request still goes out and beta is booked to zero.
    EXPECT_EQ(platform.count("POST", "/api/launcher/playtime"), 2u) << "the run goes on with the next game";
    auto alpha = get("alpha");
    // A missing record maps to nullopt, so the removed case compares against the table's empty
    // expectation.
    EXPECT_EQ(alpha ? std::optional(alpha->pendingPlaytime) : std::nullopt, c.pending_after);
    EXPECT_EQ(get("beta")->pendingPlaytime, 0u);
  }
}

TEST_F(PlaytimeTest, DeliveredSecondsAreNotSentAgain) {
  sign_in();
  answer_with([](const Json&) { return 404; });
  put(record("alpha", "g-a", 30));
  play::report_playtime(*store);
  // The 404 booked the 30 seconds away, so this second run finds nothing to send.
  play::report_playtime(*store);
  EXPECT_EQ(platform.count("POST", "/api/launcher/playtime"), 1u);
}

TEST_F(PlaytimeTest, OfflineKeepsEverythingAndSaves) {
  sign_in();
  // Points the API base at closed_base() so the request cannot be answered. The pending seconds
  // must stay and still be saved.
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  put(record("alpha", "g-a", 30));
  play::report_playtime(*store);
  EXPECT_EQ(get("alpha")->pendingPlaytime, 30u);
  EXPECT_EQ(Json::parse(testing_support::read_file(installed_file()))["alpha"]["pendingPlaytime"], 30);
  EXPECT_TRUE(store->token()) << "offline is no reason to sign out";
}

// installed.json as a kill at the moment of the second request would leave it, loaded by a new
// start against an accepting platform: what was accepted before the kill is not sent again.
TEST_F(PlaytimeTest, ARunCutOffAfterAnAcceptanceNeverResendsIt) {
  sign_in();
  put(record("alpha", "g-a", 30));
  put(record("beta", "g-b", 4));
  std::string left_on_disk;
  platform.route("POST", "/api/launcher/playtime", [&](const Received& r) {
    // Slug order sends alpha first, so this snapshot is taken after alpha's acceptance was booked
    // and before beta is answered.
    if (Json::parse(r.body)["gameId"] == "g-b") left_on_disk = testing_support::read_file(installed_file());
    return Answer::json("{}");
  });
  play::report_playtime(*store);
  ASSERT_FALSE(left_on_disk.empty());

  // Puts the mid-run snapshot back and loads a fresh Store from it, as a restarted program would.
  testing_support::write_file(installed_file(), left_on_disk);
  auto restarted = store::Store::load(store->data_dir(), dir / "library");
  ASSERT_TRUE(restarted->token());
  platform.clear_requests();
  play::report_playtime(*restarted);

  // Only beta's 4 seconds go out again; alpha's 30 were already saved as delivered.
  EXPECT_EQ(sent(), (std::vector<Json>{{{"gameId", "g-b"}, {"seconds", 4}}}));
}

TEST_F(PlaytimeTest, TheExitCanWaitForAReportUnderWay) {
  sign_in();
  put(record("alpha", "g-a", 30));
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  platform.route("POST", "/api/launcher/playtime", [answered](const Received&) {
    // Holds the answer until the promise is set, bounded by k_hang_guard so a failing run cannot
    // hang the suite.
    answered.wait_for(testing_support::k_hang_guard);
    return Answer::json("{}");
  });
  core::InFlight awaited;

  // Starts the report in the background, registered with awaited.
  play::playtime_report_task(*store, awaited);
  ASSERT_TRUE(platform.wait_for_requests(1));
  // A zero timeout returns false while the request is unanswered, showing the report counts as in
  // flight.
  EXPECT_FALSE(awaited.wait_idle(std::chrono::milliseconds(0)));
  answer.set_value();
  ASSERT_TRUE(awaited.wait_idle(testing_support::k_hang_guard));
  EXPECT_EQ(get("alpha")->pendingPlaytime, 0u) << "idle once the answer is booked";
}

TEST_F(PlaytimeTest, OverlappingRunsSendTheSecondsOnce) {
  sign_in();
  Answer slow = Answer::json("{}");
  // The 200 ms delay keeps the first run's request open while the second task starts, so the two
  // runs overlap.
  slow.delay = std::chrono::milliseconds(200);
  platform.route("POST", "/api/launcher/playtime", slow);
  put(record("alpha", "g-a", 30));

  core::InFlight awaited;
  play::playtime_report_task(*store, awaited);
  play::playtime_report_task(*store, awaited);
  // Waits on play's own idle tracking rather than on awaited.
  ASSERT_TRUE(play::wait_until_idle(testing_support::k_hang_guard));

  // One request carrying 30 seconds, despite two tasks.
  EXPECT_EQ(sent(), (std::vector<Json>{{{"gameId", "g-a"}, {"seconds", 30}}}));
  EXPECT_EQ(get("alpha")->pendingPlaytime, 0u);
}

}  // namespace
