/*
 * Drives UpdaterFacility end to end against a local ReleaseServer: check reads the release
 * document, download fetches and verifies the signed package, install replaces the program file,
 * and progress goes out as host events. The fixture signs a 3 MiB package with a fresh key, serves
 * it beside a document announcing 1.4.2, and builds the facility for an installed 1.0.0, so each
 * test starts with a newer release available. call sends one command and waits for its single
 * answer.
 */
#include "updater/facility.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "fixture.h"
#include "support/recording_host.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"
#include "updater/restart.h"

namespace updater {
namespace {

using testing::HasSubstr;
using testing_support::read_file;
using testing_support::RecordingReply;
using testing_support::TempDir;
using testing_support::write_file;

class Facility : public testing::Test {
 protected:
  void SetUp() override {
    key = updater_test::make_key(dir.path(), "release");
    program = dir / "parlune";
    write_file(program, "old");
    // Big enough to arrive in several chunks.
    package.assign(3 << 20, 'x');
    write_file(dir / "pkg", package);
    // The trusted comment carries the release's version and the target name.
    auto sig = updater_test::sign(key, dir / "pkg", "parlune 1.4.2 " + std::string(target_name()));
    server.set_file("/pkg", package);
    server.set_document(updater_test::release_document("1.4.2", std::string(target_name()), server.base() + "/pkg",
                                                       updater_test::base64(sig), "Line one\nLine two", "2025-06-01"));
    Settings s;
    s.endpoint = server.endpoint();
    s.pubkey_base64 = key.public_base64();
    s.current_version = "1.0.0";
    s.target = std::string(target_name());
    s.program = program;
    s.transport.allow_loopback_http = true;
    facility = std::make_unique<UpdaterFacility>(s, &host);
  }

  RecordingReply::Answer call(const std::string& command) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(facility->handle(testing_support::invocation(command, {}, reply)));
    auto answer = reply->wait();
    EXPECT_TRUE(answer) << command << " was not answered";
    // A missing answer becomes a failed Answer, so the test reports it instead of reading an empty
    // optional.
    return answer.value_or(RecordingReply::Answer{false, "no answer"});
  }

  TempDir dir;
  updater_test::KeyPair key;
  std::filesystem::path program;
  std::string package;
  updater_test::ReleaseServer server;
  testing_support::RecordingHost host;
  std::unique_ptr<UpdaterFacility> facility;
};

TEST_F(Facility, CheckAnswersTheUpdateAsThePageReadsIt) {
  auto a = call("check");
  ASSERT_TRUE(a.ok) << a.text;
  // The answer uses camel-case keys, and the document's pub_date comes back as date.
  EXPECT_EQ(a.text, R"({"version":"1.4.2","currentVersion":"1.0.0","notes":"Line one\nLine two","date":"2025-06-01"})");
}

TEST_F(Facility, CheckAnswersNullWithoutANewerRelease) {
  server.set_document(updater_test::release_document("1.0.0", std::string(target_name()), server.base() + "/pkg", "A"));
  // A signature that is not base64 is refused before the version is looked at...
  auto refused = call("check");
  EXPECT_FALSE(refused.ok);
  // ...and a well-formed equal release is no update.
  server.set_document(updater_test::release_document(
      "1.0.0", std::string(target_name()), server.base() + "/pkg",
      updater_test::base64(updater_test::sign(key, dir / "pkg", "parlune 1.0.0 " + std::string(target_name())))));
  auto a = call("check");
  ASSERT_TRUE(a.ok) << a.text;
  // An equal version is not newer than 1.0.0, so the answer is JSON null, not an error.
  EXPECT_EQ(a.text, "null");
}

TEST_F(Facility, DownloadAndInstallAnswersNullOnceInstalledAndReportsProgress) {
  ASSERT_TRUE(call("check").ok);
  auto a = call("download_and_install");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(read_file(program), package);

  auto events = host.events();
  ASSERT_FALSE(events.empty());
  for (auto& e : events) EXPECT_EQ(e.name, k_progress_event);
  auto last = core::parse_strict(events.back().text);
  ASSERT_TRUE(last);
  // The final event counts all 3,145,728 bytes, and its total matches because this server sends
  // the length.
  EXPECT_EQ((*last)["received"], package.size());
  EXPECT_EQ((*last)["total"], package.size());
  auto first = core::parse_strict(events.front().text);
  // The first event is below the full size, so progress arrived in more than one event.
  EXPECT_LT((*first)["received"].get<std::uint64_t>(), package.size());
}

TEST_F(Facility, ADownloadOfUnknownLengthStillEndsWithItsFullCount) {
  server.set_handler("/pkg", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
      if (offset < package.size()) {
        // 64 KiB pieces with no Content-Length: the 3 MiB package goes out as 48 chunks.
        sink.write(package.data() + offset, std::min<size_t>(64 * 1024, package.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  ASSERT_TRUE(call("check").ok);
  auto a = call("download_and_install");
  ASSERT_TRUE(a.ok) << a.text;
  auto events = host.events();
  ASSERT_FALSE(events.empty());
  auto last = core::parse_strict(events.back().text);
  EXPECT_EQ((*last)["received"], package.size());
  // No length was announced, so the total stays null while received still reaches the full size.
  EXPECT_TRUE((*last)["total"].is_null());
}

TEST_F(Facility, DownloadAndInstallAsSeparateCalls) {
  // Each step refuses to run before the step it depends on has succeeded, and says which step is
  // missing.
  EXPECT_EQ(call("download").text, "no update is available: check for one first");
  EXPECT_EQ(call("install").text, "no verified update has been downloaded");
  ASSERT_TRUE(call("check").ok);
  auto d = call("download");
  ASSERT_TRUE(d.ok) << d.text;
  // Download alone leaves the installed program untouched; only install replaces it.
  EXPECT_EQ(read_file(program), "old");
  auto i = call("install");
  ASSERT_TRUE(i.ok) << i.text;
  EXPECT_EQ(read_file(program), package);
}

TEST_F(Facility, LeavesOtherCommandsToTheCaller) {
  auto reply = std::make_shared<RecordingReply>();
  EXPECT_FALSE(facility->handle(testing_support::invocation("relaunch", {}, reply)));
  // Returning false leaves the reply unanswered, so another facility can take the command.
  EXPECT_FALSE(reply->now());
  ProcessFacility process(&host);
  EXPECT_FALSE(process.handle(testing_support::invocation("exit", {}, reply)));
  EXPECT_FALSE(reply->now());
}

TEST_F(Facility, RestartEndsTheLoopAndLeavesThePageWaiting) {
  ProcessFacility process(&host);
  auto reply = std::make_shared<RecordingReply>();
  EXPECT_FALSE(restart_requested());
  EXPECT_TRUE(process.handle(testing_support::invocation("restart", {}, reply)));
  EXPECT_TRUE(restart_requested());
  // Restart asks the host to end with code 0 and sends no answer, so the page keeps waiting.
  EXPECT_EQ(host.exit_codes(), std::vector<int>{0});
  EXPECT_FALSE(reply->now());
}

}  // namespace
}  // namespace updater
