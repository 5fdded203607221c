// The five commands through the dispatcher, as the page calls them.
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "fixture.h"
#include "support/recording_reply.h"
#include "support/unwritable.h"

namespace {

using core::Json;
using testing_support::Answer;
using testing_support::closed_base;
using testing_support::RecordingReply;

// Runs commands through app::command_dispatcher against the test platform, with the fixture's
// store moved into the App.
class ApiCommands : public api_testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Set for every test and removed again in TearDown so it does not carry over into other
    // suites.
    setenv("PARLUNE_NO_BROWSER", "1", 1);
    // After this the fixture's own store variable is moved from, so tests reach the store through
    // the_store().
    app.store.set(std::shared_ptr<store::Store>(std::move(store)));
  }
  void TearDown() override {
    unsetenv("PARLUNE_NO_BROWSER");
    PlatformTest::TearDown();
  }

  // Dispatches one command, blocks until its reply answers, then waits until the task has released
  // the reply before returning the answer.
  RecordingReply::Answer call(const std::string& command, Json args) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(app::command_dispatcher(app, testing_support::invocation(command, std::move(args), reply)));
    auto answer = reply->wait();
    EXPECT_TRUE(answer) << command << " never answered";
    testing_support::wait_released(reply);  // the task may still hold the App after its answer
    // A missing answer becomes a failed "no answer" so the callers' comparisons fail with readable
    // text.
    return answer.value_or(RecordingReply::Answer{false, "no answer"});
  }
  store::Store& the_store() { return *app.store.get(); }

  app::App app;
};

// Argument errors fail the command itself, while a path outside the launcher API still answers ok
// with a 400 reply in its text; a missing body and a null body both reach the route as an empty
// body, and object keys come back sorted.
TEST_F(ApiCommands, ApiAnswersTheReplyInItsOrder) {
  platform.route("POST", "/api/launcher/echo",
                 [](const testing_support::Received& r) { return Answer::json(r.body.empty() ? "\"none\"" : r.body); });
  struct Case {
    Json args;
    bool ok;
    std::string text;
  } cases[] = {
      {{{"method", "POST"}, {"path", "/api/launcher/echo"}}, true, R"({"status":200,"data":"none","offline":false})"},
      {{{"method", "POST"}, {"path", "/api/launcher/echo"}, {"body", nullptr}},
       true,
       R"({"status":200,"data":"none","offline":false})"},
      {{{"method", "POST"}, {"path", "/api/launcher/echo"}, {"body", {{"b", 2}, {"a", 1}}}},
       true,
       R"({"status":200,"data":{"a":1,"b":2},"offline":false})"},
      {{{"method", "GET"}, {"path", "/x"}},
       true,
       R"({"status":400,"data":{"error":"launcher API paths only"},"offline":false})"},
      {{{"path", "/api/launcher/echo"}},
       false,
       "invalid args `method` for command `api`: command api missing required key method"},
      {{{"method", "GET"}, {"path", 5}},
       false,
       "invalid args `path` for command `api`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = call("api", c.args);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.text, c.text);
  }
}

// The token route answers authorization_pending on the first poll and a token on the second, so
// the two auth_poll calls see pending and then ok.
TEST_F(ApiCommands, SignInRoundTrip) {
  platform.route(
      "POST", "/api/launcher/auth/device",
      Answer::json(R"({"device_code":"d","user_code":"U","verification_uri_complete":"http://x/","interval":1})"));
  int polls = 0;
  platform.route("POST", "/api/launcher/auth/token", [&](const testing_support::Received&) {
    return ++polls < 2 ? Answer::json(R"({"error":"authorization_pending"})", 400)
                       : Answer::json(R"({"access_token":"plt_t","user":{"name":"Ada"}})");
  });
  platform.route("POST", "/api/launcher/presence", Answer::json("{}"));
  platform.route("POST", "/api/launcher/auth/logout", Answer::json("{}"));

  // Argument keys the command does not use are ignored.
  EXPECT_EQ(call("auth_status", {{"extra", 1}}).text, "false");
  auto start = call("auth_start", Json::object());
  EXPECT_TRUE(start.ok);
  // The reply text lists keys sorted, not in the order the platform sent them.
  EXPECT_EQ(start.text, R"({"device_code":"d","interval":1,"user_code":"U","verification_uri_complete":"http://x/"})");
  EXPECT_EQ(call("auth_poll", {{"deviceCode", "d"}}).text, R"({"status":"pending"})");
  EXPECT_EQ(call("auth_poll", {{"deviceCode", "d"}}).text, R"({"status":"ok","user":{"name":"Ada"}})");
  EXPECT_EQ(call("auth_status", Json::object()).text, "true");
  auto missing = call("auth_poll", Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text,
            "invalid args `deviceCode` for command `auth_poll`: command auth_poll missing required key deviceCode");
  // A successful logout answers null, and auth_status turns false again.
  EXPECT_EQ(call("auth_logout", Json::object()).text, "null");
  EXPECT_EQ(call("auth_status", Json::object()).text, "false");
}

TEST_F(ApiCommands, StartOfflineFailsWithItsText) {
  // With the API base set to closed_base(), the device request cannot reach a platform and
  // auth_start fails with its offline text.
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  auto answer = call("auth_start", Json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "You’re offline – connect to sign in.");
}

TEST_F(ApiCommands, ASignOutThatLeavesTheTokenBehindFailsWithItsText) {
  auto kind = testing_support::unwritable_run();
  // Runs only where a folder can be made read-only; otherwise the test returns early and passes.
  if (!kind || *kind != testing_support::Unwritable::read_only) return;
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  testing_support::UnwritableFolder data(dir / "sealed", *kind);
  // Loads a fresh store from the folder that will be sealed, so its token file lives there.
  app.store.set(std::shared_ptr<store::Store>(store::Store::load(dir / "sealed", dir / "library")));
  the_store().set_token(api_testing::k_token);
  // Sealed after the token is written, so the logout cannot delete the token file.
  data.seal();

  auto answer = call("auth_logout", Json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(
      answer.text.starts_with("Could not remove the saved sign-in, so the next start signs in again: "
                              "Read-only file system (os error 30)"))
      << answer.text;
  // Although the file stayed, the store already counts as signed out.
  EXPECT_EQ(call("auth_status", Json::object()).text, "false");
}

}  // namespace
