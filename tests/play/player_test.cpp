#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "play/fixture.h"
#include "play/player.h"
#include "support/recording_reply.h"

using core::Json;
using play_testing::PlayTest;
using testing_support::invocation;
using testing_support::RecordingReply;

namespace {

TEST(PercentEncode, KeepsUnreservedEncodesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b"},
      {"/", "%2F"},
      {"é", "%C3%A9"},
      {"?&=#%+", "%3F%26%3D%23%25%2B"},
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(play::percent_encode(in), out) << in;
}

TEST(PlayerUrl, AllowedOrigins) {
  const std::string origin = play::player_origin();
  ASSERT_TRUE(origin.starts_with("https://") && origin.ends_with("/")) << origin;
  const std::string bare = origin.substr(0, origin.size() - 1);
  const std::string host = origin.substr(8, origin.size() - 9);
  const std::pair<std::string, bool> cases[] = {
      {origin + "games/snake/index.html?x=1", true},
      {origin, true},
      {bare, false},
      {bare + ".evil.example/", false},
      {bare + ":8443/", false},
      {"http://localhost:5173/game/", true},
      {"http://localhost:", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://localhost/game/", false},
      {"http://localhostx:80/", false},
      {"HTTP://LOCALHOST:5173/", false},
      {"http://Localhost:5173/", false},
      {"https://localhost:5173/", false},
      {"https://example.com/", false},
      {"http://localhost:@evil.example/", false},
      {"http://localhost:80@evil.example/", false},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://localhost:8\n0@evil.example/", false},
      {"http://localhost:80\\@evil.example/", true},  // a browser reads host localhost, path /@evil.example/
      {origin + "@evil.example/", true},              // the path, after the origin's own "/"
      {"", false},
      {"http://localhost:abc/", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(play::player_url_allowed(url), allowed) << url;
  (void)host;
}

TEST(PlayerUrl, PageAddressCarriesTheFourValuesEncoded) {
  EXPECT_EQ(play::player_page("snake", "http://localhost:1/g?a=1&b=2", "g-7", "Snake & Co"),
            "index.html#/player?slug=snake&url=http%3A%2F%2Flocalhost%3A1%2Fg%3Fa%3D1%26b%3D2&gameId=g-7"
            "&title=Snake%20%26%20Co");
}

TEST(PlayerUrl, PageAddressCarriesTheOpeningPagesLanguage) {
  const std::string base = "index.html#/player?slug=s&url=u&gameId=g&title=t";
  const std::pair<std::string, std::string> cases[] = {
      {"cz", base + "&lang=cz"}, {"en", base + "&lang=en"}, {"", base}, {"de", base}, {"cz&x=1", base}};
  for (const auto& [lang, page] : cases) EXPECT_EQ(play::player_page("s", "u", "g", "t", lang), page) << lang;
}

class PlayerTest : public PlayTest {
 protected:
  RecordingReply::Answer open(Json args) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(app::command_dispatcher(app, invocation("open_player", std::move(args), reply)));
    auto answer = reply->wait();
    EXPECT_TRUE(answer);
    return answer.value_or(RecordingReply::Answer{false, "no answer"});
  }
  static Json args(std::string url, std::string title = "Snake") {
    return Json{{"slug", "snake"}, {"url", std::move(url)}, {"gameId", "g-7"}, {"title", std::move(title)}};
  }
};

TEST_F(PlayerTest, OpensTheWindowAfterClosingTheOldOne) {
  auto first = open(args("http://localhost:5173/snake/"));
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.text, "null");
  auto second = open(args("http://127.0.0.1:9/other?x=1&y=2", "Other & Co"));
  EXPECT_TRUE(second.ok) << second.text;

  EXPECT_EQ(host.calls(),
            (play_testing::RecordingHost::Calls{"close player", "create player", "close player", "create player"}));
  auto specs = host.specs();
  ASSERT_EQ(specs.size(), 2u);
  const core::WindowSpec& s = specs[1];
  EXPECT_EQ(s.label, "player");
  EXPECT_EQ(s.url,
            "index.html#/player?slug=snake&url=http%3A%2F%2F127.0.0.1%3A9%2Fother%3Fx%3D1%26y%3D2&gameId=g-7"
            "&title=Other%20%26%20Co");
  EXPECT_EQ(s.title, "Other & Co · Parlune");
  EXPECT_EQ(std::tuple(s.width, s.height, s.min_width, s.min_height), std::tuple(1280, 800, 640, 400));
  EXPECT_TRUE(s.decorations);
  EXPECT_FALSE(s.centered);
}

TEST_F(PlayerTest, TheOpeningPagesLanguageReachesThePlayerPage) {
  Json with = args("http://localhost:1/");
  with["lang"] = "cz";
  EXPECT_TRUE(open(with).ok);
  Json none = args("http://localhost:1/");
  none["lang"] = nullptr;
  EXPECT_TRUE(open(none).ok);
  Json wrong = args("http://localhost:1/");
  wrong["lang"] = 1;
  EXPECT_EQ(open(wrong).text,
            "invalid args `lang` for command `open_player`: invalid type: integer `1`, expected a string");
  auto specs = host.specs();
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_TRUE(specs[0].url.ends_with("&title=Snake&lang=cz")) << specs[0].url;
  EXPECT_TRUE(specs[1].url.ends_with("&title=Snake")) << specs[1].url;
}

TEST_F(PlayerTest, RefusedAddressLeavesTheWindowAlone) {
  auto answer = open(args("http://localhost:@evil.example/"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Only Parlune browser games can be opened");
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(PlayerTest, AFailedBuildAnswersTheShellsText) {
  host.create_failure = "the window could not be built";
  auto answer = open(args("http://localhost:1/"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "the window could not be built");
}

TEST_F(PlayerTest, ArgumentsAreDecodedInOrder) {
  auto answer = open(Json{{"slug", "s"}, {"url", 5}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "invalid args `url` for command `open_player`: invalid type: integer `5`, expected a string");
  answer = open(Json{{"slug", "s"}, {"url", "http://localhost:1/"}, {"gameId", "g"}});
  EXPECT_EQ(answer.text,
            "invalid args `title` for command `open_player`: command open_player missing required key title");
}

}  // namespace
