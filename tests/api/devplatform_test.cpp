// The development platform speaks the launcher API well enough for a session against it.
#include "demo.h"

#include <gtest/gtest.h>

#include "api/api_request.h"
#include "api/http_client.h"
#include "api/sign_in.h"
#include "fixture.h"

namespace {

using core::Json;

// A friends action, the list it changes and that list's ids after it.
struct FriendStep {
  const char* action;
  const char* user;
  const char* list;
  // Ids expected in that list after the action, in list order.
  std::vector<std::string> after;
};

// Serves devplatform::install's routes on the test platform, with a games folder holding one game,
// tiny-game, made of an archive file, a manifest and a game.json.
class DevPlatform : public api_testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    setenv("PARLUNE_NO_BROWSER", "1", 1);
    std::filesystem::create_directories(dir / "games" / "tiny-game");
    // The archive bytes are checked again below through sizeBytes and a ranged download.
    testing_support::write_file(dir / "games" / "tiny-game" / "tiny.zip", "PK\x03\x04 not really a zip");
    testing_support::write_file(dir / "games" / "tiny-game" / "manifest.json",
                                R"({"launch":"run.sh","version":"0.3.0"})");
    testing_support::write_file(dir / "games" / "tiny-game" / "game.json", R"({"title":"Tiny Game"})");
    devplatform::install(platform, {{dir / "games"}, 2});
  }
  void TearDown() override {
    unsetenv("PARLUNE_NO_BROWSER");
    PlatformTest::TearDown();
  }
  api::ApiReply get(const std::string& path) { return api::api_request("GET", path, std::nullopt, *store); }
};

TEST_F(DevPlatform, SignInConfirmsAfterAFewPolls) {
  EXPECT_EQ(get("/api/launcher/me").status, 401);
  auto device = api::auth_start(nullptr);
  ASSERT_TRUE(device) << device.error();
  std::string code = (*device)["device_code"];
  // The verification link points back at the test platform's /device page with the code.
  EXPECT_TRUE((*device)["verification_uri_complete"].get<std::string>().starts_with(platform.base() + "/device?code="));
  // Two polls stay pending before the third confirms; a fourth finds the code expired, so a code
  // confirms only once.
  EXPECT_EQ((*api::auth_poll(*store, code))["status"], "pending");
  EXPECT_EQ((*api::auth_poll(*store, code))["status"], "pending");
  auto done = api::auth_poll(*store, code);
  EXPECT_EQ((*done)["status"], "ok");
  EXPECT_EQ((*done)["user"]["displayName"], "Demo Player");
  EXPECT_EQ((*api::auth_poll(*store, code))["status"], "expired");

  auto me = get("/api/launcher/me");
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.data["user"]["username"], "demo");
  // Once signed in, presence and game session requests succeed as the demo user.
  EXPECT_EQ(api::api_request("POST", "/api/launcher/presence", Json{{"playingGameId", nullptr}}, *store).status, 200);
  EXPECT_EQ(api::api_request("POST", "/api/launcher/games/nebula-drift/session", std::nullopt, *store).data["username"],
            "demo");
  // auth_logout returns no error, and auth_status turns false.
  EXPECT_EQ(api::auth_logout(*store), std::nullopt);
  EXPECT_FALSE(api::auth_status(*store));
}

TEST_F(DevPlatform, CatalogueAndGames) {
  auto home = get("/api/launcher/home");
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.data["gameOfWeek"]["slug"], "nebula-drift");
  EXPECT_FALSE(home.data["browser"].empty());

  auto web = get("/api/launcher/catalog?platform=WEB");
  // Filtering by platform returns only games listing WEB.
  for (const auto& g : web.data["games"]) EXPECT_NE(std::ranges::find(g["platforms"], "WEB"), g["platforms"].end());
  // The search text matches the title from the folder's game.json, so the folder game shows up in
  // the catalogue.
  auto search = get("/api/launcher/catalog?q=tiny+game");
  ASSERT_EQ(search.data["games"].size(), 1u);
  EXPECT_EQ(search.data["games"][0]["title"], "Tiny Game");
  EXPECT_FALSE(get("/api/launcher/catalog").data["genres"].empty());

  EXPECT_EQ(get("/api/launcher/games/lantern-keep").data["title"], "Lantern Keep");
  // Unknown slugs answer 404; a game without a Linux build answers its manifest with an error
  // text.
  EXPECT_EQ(get("/api/launcher/games/nope").status, 404);
  EXPECT_EQ(get("/api/launcher/games/tidebreak/manifest?platform=LINUX").data["error"],
            "No Linux build for this game yet");
}

TEST_F(DevPlatform, AnswersEveryFriendsActionThePageSends) {
  store->set_token("plt_dev_0123456789abcdef");
  auto act = [&](const char* action, const char* user) {
    return api::api_request("POST", "/api/launcher/friends", Json{{"action", action}, {"userId", user}}, *store);
  };
  auto ids = [&](const char* list) {
    std::vector<std::string> out;
    auto reply = get("/api/launcher/friends");
    for (const auto& u : reply.data[list]) out.push_back(u["id"]);
    return out;
  };
  using Ids = std::vector<std::string>;
  // The starting lists: two friends and one incoming request.
  ASSERT_EQ(ids("friends"), (Ids{"user-ada", "user-linus"}));
  ASSERT_EQ(ids("incoming"), (Ids{"user-grace"}));

  // Adding twice keeps one outgoing entry, adding an existing friend changes nothing, accepting
  // appends to friends, and blocking removes the user from friends or outgoing.
  const FriendStep steps[] = {
      {"add", "user-alan", "outgoing", {"user-alan"}},
      {"add", "user-alan", "outgoing", {"user-alan"}},
      {"add", "user-ada", "outgoing", {"user-alan"}},
      {"accept", "user-grace", "friends", {"user-ada", "user-linus", "user-grace"}},
      {"remove", "user-linus", "friends", {"user-ada", "user-grace"}},
      {"block", "user-ada", "friends", {"user-grace"}},
      {"block", "user-alan", "outgoing", {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.action) + " " + step.user);
    auto reply = act(step.action, step.user);
    EXPECT_EQ(reply.status, 200) << reply.data.dump();
    EXPECT_EQ(ids(step.list), step.after);
  }
  // An action the platform does not know answers 400 with an error object.
  auto unknown = act("poke", "user-hedy");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.data, (Json{{"error", "Unknown action"}}));
}

TEST_F(DevPlatform, ManifestsAndBuildsFromTheGameFolder) {
  // The manifest is built from the folder's files: the download URL sits under /files, the size
  // matches the archive bytes, and launch and version come from manifest.json.
  auto m = get("/api/launcher/games/tiny-game/manifest?platform=LINUX");
  ASSERT_EQ(m.status, 200);
  std::string bytes = "PK\x03\x04 not really a zip";
  EXPECT_EQ(m.data["url"], platform.base() + "/files/tiny-game/tiny.zip");
  EXPECT_EQ(m.data["sizeBytes"], bytes.size());
  EXPECT_EQ(m.data["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(m.data["archive"], "zip");
  EXPECT_EQ(m.data["launch"], "run.sh");
  EXPECT_EQ(m.data["version"], "0.3.0");
  EXPECT_EQ(m.data["gameId"], "game-tiny-game");
  std::string build = m.data["buildId"];
  // The build id has four dashes and is the first build listed for the game.
  EXPECT_EQ(std::ranges::count(build, '-'), 4);
  EXPECT_EQ(get("/api/launcher/games/tiny-game").data["builds"][0]["id"], build);

  api::HttpRequest r;
  r.url = m.data["url"];
  // A Range request from byte 2 answers 206 with the archive minus its first two bytes.
  r.headers.push_back({"Range", "bytes=2-"});
  auto part = api::http_client().send(r);
  ASSERT_TRUE(part.head);
  EXPECT_EQ(part.head->status, 206);
  EXPECT_EQ(part.body, bytes.substr(2));
}

}  // namespace
