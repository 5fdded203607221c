/*
 * Tests the install commands as the pages call them, through app::command_dispatcher, with the
 * install fixture's fake platform serving manifests and builds. call sends one command and waits
 * for its immediate answer, while an install's outcome arrives later as host events that the tests
 * await by slug and phase. Before the fixture goes, it drains both job queues and waits until
 * every reply has been released, so no command task is left running when the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "app/dispatcher.h"
#include "install/install_fixture.h"
#include "support/recording_reply.h"

using core::Json;
using testing_support::invocation;
using testing_support::RecordingReply;

namespace {

// The install fixture with an application around it, as the pages reach the jobs.
struct InstallFixture : install_testing::InstallFixture {
  app::App app;
  // The App shares the fixture's host and store, so its events and records show up where the base
  // fixture's helpers look.
  InstallFixture() {
    app.host = &host;
    app.store.set(store);
  }
  ~InstallFixture() {
    wait_idle();
    // A command's task may still hold the App after its answer.
    for (auto& reply : replies) testing_support::wait_released(reply);
  }
  // Waits for the App's jobs first, then for the base fixture's own.
  void wait_idle() {
    install_testing::InstallFixture::wait_idle(app.jobs);
    install_testing::InstallFixture::wait_idle();
  }
  std::vector<std::shared_ptr<RecordingReply>> replies;
};

RecordingReply::Answer call(InstallFixture& f, const std::string& command, Json args) {
  auto reply = std::make_shared<RecordingReply>();
  // The reply is kept in the fixture so that the destructor can wait until it is released.
  f.replies.push_back(reply);
  EXPECT_TRUE(app::command_dispatcher(f.app, invocation(command, std::move(args), reply)));
  auto answer = reply->wait();
  EXPECT_TRUE(answer);
  // A missing answer has already failed the test; the fallback lets the caller continue with a
  // failing value.
  return answer.value_or(RecordingReply::Answer{false, "no answer"});
}

}  // namespace

TEST(InstallCommands, ThroughTheDispatcher) {
  InstallFixture f;
  auto missing = call(f, "install", {{"slug", "doom"}});
  EXPECT_FALSE(missing.ok);
  // A missing required key is refused before any job starts, so no event is emitted.
  EXPECT_EQ(missing.text, "invalid args `meta` for command `install`: command install missing required key meta");
  EXPECT_TRUE(f.host.events().empty());

  // A null meta is a value; the answer comes at once, the outcome as events.
  f.platform.route("GET", f.manifest_path("doom"), testing_support::Answer::json(R"({"error":"nope"})", 404));
  auto started = call(f, "install", {{"slug", "doom"}, {"meta", nullptr}});
  EXPECT_TRUE(started.ok);
  EXPECT_EQ(started.text, "null");
  ASSERT_TRUE(f.host.wait_for("doom", "error"));
  f.wait_idle();

  // Uninstalling a slug without a record succeeds with null.
  auto unknown = call(f, "uninstall", {{"slug", "doom"}});
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.text, "null");
  // A running count together with a record makes the uninstall refuse.
  f.app.running.map.with([](auto& m) { m["doom"] = 1; });
  f.store->installed.with([](auto& m) { m["doom"].slug = "doom"; });
  auto running = call(f, "uninstall", {{"slug", "doom"}});
  EXPECT_FALSE(running.ok);
  EXPECT_EQ(running.text, "Close the game first.");
  auto bad = call(f, "uninstall", {{"slug", 7}});
  EXPECT_EQ(bad.text, "invalid args `slug` for command `uninstall`: invalid type: integer `7`, expected a string");
}

TEST(InstallCommands, PausedWhileTheManifestIsFetchedIsListedAsPaused) {
  InstallFixture f;
  install_testing::Build b = f.publish_game("doom", "zip");
  const Json manifest = {{"url", f.platform.url("/files/doom.bin")},
                         {"buildId", b.build_id},
                         {"sha256", install_testing::sha256_hex(b.bytes)},
                         {"archive", "zip"},
                         {"sizeBytes", b.bytes.size()},
                         {"launch", b.launch}};
  std::promise<void> paused;
  std::shared_future<void> gate = paused.get_future().share();
  // The manifest route blocks until the gate opens, holding the job inside its manifest fetch.
  f.platform.route("GET", f.manifest_path("doom"), [&, gate](const testing_support::Received&) {
    gate.wait();  // a promise gone at the end of the test releases it too
    return testing_support::Answer::json(manifest.dump());
  });

  EXPECT_TRUE(call(f, "install", {{"slug", "doom"}, {"meta", nullptr}}).ok);
  // Waiting for the request makes sure the pause arrives while the fetch is under way.
  ASSERT_TRUE(f.platform.wait_for_requests(1));
  EXPECT_TRUE(call(f, "install_pause", {{"slug", "doom"}}).ok);
  paused.set_value();
  ASSERT_TRUE(f.host.wait_for("doom", "paused"));
  f.wait_idle();
  // There is no downloading phase: the pause took effect before any build byte was fetched.
  EXPECT_EQ(f.host.phases("doom"), (std::vector<std::string>{"queued", "paused"}));

  auto listed = call(f, "installed_list", Json::object());
  ASSERT_TRUE(listed.ok);
  // The paused entry records the build id from the manifest, with 0 bytes received.
  EXPECT_EQ(Json::parse(listed.text)["paused"],
            (Json::array({Json{{"buildId", b.build_id}, {"received", 0}, {"slug", "doom"}}})));

  // Resumed, it completes.
  ASSERT_EQ(f.install("doom"), "done");
  EXPECT_EQ(testing_support::read_file(f.library / "doom" / "data" / "level.txt"), "level one\n");
}

// The update's job must not bring back, or record, the game removed while it downloaded.
TEST(InstallCommands, AnUninstallDuringAnUpdateStopsTheUpdateFirst) {
  InstallFixture f;
  f.publish_game("doom", "zip");
  ASSERT_TRUE(call(f, "install", {{"slug", "doom"}, {"meta", nullptr}}).ok);
  ASSERT_TRUE(f.host.wait_for("doom", "done"));
  f.wait_idle();
  ASSERT_TRUE(f.record("doom"));

  testing_support::Answer slow;
  slow.chunk_size = 4096;
  slow.chunk_delay = std::chrono::milliseconds(50);
  // 400,000 bytes in 4096-byte chunks every 50 ms is about 98 chunks, close to five seconds, long
  // enough for the uninstall to arrive mid-download.
  f.publish_game("doom", "zip", 400'000, core::Json::object(), slow);
  auto phases = f.host.phases("doom");
  // Downloading events from the first install are counted so that the wait below is for the
  // update's own.
  auto downloads = static_cast<std::size_t>(std::count(phases.begin(), phases.end(), "downloading"));
  ASSERT_TRUE(call(f, "install", {{"slug", "doom"}, {"meta", nullptr}}).ok);
  ASSERT_TRUE(f.host.wait_for("doom", "downloading", downloads + 1));
  EXPECT_TRUE(call(f, "uninstall", {{"slug", "doom"}}).ok);
  EXPECT_TRUE(f.host.wait_for("doom", "cancelled"));
  f.wait_idle();
  // Neither the record nor the folder comes back after the cancelled update.
  EXPECT_FALSE(f.record("doom"));
  EXPECT_FALSE(std::filesystem::exists(f.library / "doom"));
  EXPECT_EQ(f.host.phases("doom").back(), "cancelled");
}

// Without a job, a cancel clears what an install left unfinished: what a full disk
// left unpacked must not keep the disk full.
TEST(InstallCommands, CancelWithoutAJobClearsTheUnfinishedInstall) {
  InstallFixture f;
  const auto staging = f.library / ".doom.staging";
  // .doom-2.staging belongs to another slug and must survive the cancel.
  const auto other = f.library / ".doom-2.staging";
  const auto downloads = f.library / ".parlune-downloads";
  for (const auto& dir : {staging, other}) {
    std::filesystem::create_directories(dir / "half");
    testing_support::write_file(dir / "half" / "unpacked", "x");
  }
  std::filesystem::create_directories(downloads);
  testing_support::write_file(downloads / "doom-0b1c2d3e-aaaa-bbbb-cccc-0123456789ab.part", "partial");
  EXPECT_TRUE(call(f, "install_cancel", {{"slug", "doom"}}).ok);
  EXPECT_FALSE(std::filesystem::exists(staging));
  // The partial file is gone but the downloads folder itself stays, since is_empty needs it to
  // exist.
  EXPECT_TRUE(std::filesystem::is_empty(downloads));
  EXPECT_TRUE(std::filesystem::exists(other / "half" / "unpacked"));
  // Even with no job, the cancel reports one cancelled phase.
  EXPECT_EQ(f.host.phases("doom"), std::vector<std::string>{"cancelled"});
}
