// api_request against the stand-in platform, with a real data folder.
#include "api/api_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/api_base.h"
#include "api/cache_file.h"
#include "api/json_text.h"
#include "fixture.h"

namespace {

using api::api_request;
using api::ApiReply;
using core::Json;
using testing_support::Answer;
using testing_support::closed_base;

// Uses the fixture's platform, store and cache_files() unchanged.
class ApiRequest : public api_testing::PlatformTest {};

// The reply for any path the launcher API rule refuses: a local 400, never marked offline.
const ApiReply k_refused{400, Json{{"error", "launcher API paths only"}}, false};
// The reply when nothing can be fetched and no cache copy can serve.
const ApiReply k_offline{0, Json{{"error", "offline"}}, true};

TEST_F(ApiRequest, PathRule) {
  platform.route("*", "/api/launcher/", Answer::json(R"({"root":true})"));
  EXPECT_EQ(api_request("GET", "/api/launcher/", std::nullopt, *store), (ApiReply{200, Json{{"root", true}}, false}));

  // Signed in and with requests cleared, so the checks below can show that a refusal sends
  // nothing, caches nothing and keeps the token.
  store->set_token(api_testing::k_token);
  platform.clear_requests();
  auto files = cache_files();
  // Each path misses the /api/launcher/ prefix, differs in case, or leaves the prefix through dot
  // segments written plainly, percent-encoded, or with a backslash or tab.
  for (const char* path : {"/api/launcher", "/API/launcher/profile", "api/launcher/profile", "", "/api/launcher/../x",
                           "/api/launcher/%2e%2e/x", "/api/launcher/%2E./x", "/api/launcher/..\\x",
                           "/api/launcher/\t../x", "/api/launcher/a/../../x", "/api/launcher/x/../../launcher2/"}) {
    EXPECT_EQ(api_request("GET", path, std::nullopt, *store), k_refused) << path;
  }
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_EQ(cache_files(), files);
  EXPECT_EQ(store->token(), api_testing::k_token);
}

// The path is normalised before the rule is checked, and the normalised form is what goes out:
// a/../b is sent as b, and spaces in path and query are percent-encoded.
TEST_F(ApiRequest, WhatIsCheckedIsWhatIsSent) {
  platform.route("GET", "/api/launcher/b", Answer::json("1"));
  platform.route("GET", "/api/launcher/a b", Answer::json("2"));
  EXPECT_EQ(api_request("GET", "/api/launcher/a/../b", std::nullopt, *store).data, 1);
  EXPECT_EQ(api_request("GET", "/api/launcher/a b?x=y z", std::nullopt, *store).data, 2);
  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/launcher/b");
  EXPECT_EQ(reqs[1].target, "/api/launcher/a%20b?x=y%20z");
}

// A base URL carrying its own path makes every launcher path refused before anything is sent.
TEST_F(ApiRequest, BaseWithAPathRefusesEverything) {
  setenv("PARLUNE_API", (platform.base() + "/v2").c_str(), 1);
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), k_refused);
  EXPECT_TRUE(platform.requests().empty());
}

// Methods are upper-cased; an empty one, one with a space or one with non-ASCII bytes is sent as
// GET. Only GET replies are written to the cache.
TEST_F(ApiRequest, Methods) {
  struct Case {
    const char* given;
    const char* sent;
    bool cached;
  } cases[] = {
      {"get", "GET", true},        {"post", "POST", false},         {"", "GET", true},
      {"Delete", "DELETE", false}, {"purge-it", "PURGE-IT", false}, {"BAD METHOD", "GET", true},
      {"g\xC3\xA9t", "GET", true},
  };
  platform.route("*", "/api/launcher/m", Answer::json(R"({"v":1})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // Starts each case with an empty cache folder so the count below belongs to this case alone.
    std::filesystem::remove_all(store->data_dir() / "cache");
    std::filesystem::create_directory(store->data_dir() / "cache");
    platform.clear_requests();
    api_request(c.given, "/api/launcher/m", std::nullopt, *store);
    // Waits until the platform has recorded the request before reading it.
    ASSERT_TRUE(platform.wait_for_requests(1));
    EXPECT_EQ(platform.requests().at(0).method, c.sent);
    EXPECT_EQ(cache_files().size(), c.cached ? 1u : 0u);
  }
}

TEST_F(ApiRequest, HeadersTokenAndBody) {
  platform.route("*", "/api/launcher/p", Answer::json("{}"));
  // Sent signed out, so there is no authorization header; the body goes out as compact JSON with
  // keys sorted.
  api_request("POST", "/api/launcher/p", Json{{"b", 1}, {"a", "é"}}, *store);
  store->set_token(api_testing::k_token);
  api_request("GET", "/api/launcher/p", std::nullopt, *store);
  // An explicit JSON null is sent as the body "null", unlike std::nullopt, which sends no body and
  // no content type.
  api_request("POST", "/api/launcher/p", Json(nullptr), *store);

  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_FALSE(reqs[0].header("authorization"));
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].body, "{\"a\":\"\xC3\xA9\",\"b\":1}");
  EXPECT_EQ(reqs[0].header("user-agent"), "ParluneLauncher/1.0.0");
  EXPECT_EQ(reqs[1].header("authorization"), std::string("Bearer ") + api_testing::k_token);
  EXPECT_FALSE(reqs[1].header("content-type"));
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[2].body, "null");
  for (const auto& r : reqs) EXPECT_FALSE(r.header("expect"));
}

TEST_F(ApiRequest, AnswersAsSent) {
  Answer gz = Answer::json(R"({"z":1,"a":[true,null]})");
  // The platform compresses this body; the reply comes back decoded.
  gz.gzip = true;
  platform.route("GET", "/api/launcher/gz", gz);
  platform.route("GET", "/api/launcher/html", Answer::text("<html>", "text/html"));
  platform.route("GET", "/api/launcher/empty", Answer::json(""));
  platform.route("GET", "/api/launcher/fail", Answer::json(R"({"error":"boom"})", 500));
  platform.route("GET", "/api/launcher/teapot", Answer::json("[1]", 418));
  Answer broken = Answer::json(R"({"a":"0123456789"})");
  broken.break_after = 5;
  platform.route("GET", "/api/launcher/broken", broken);

  EXPECT_EQ(api_request("GET", "/api/launcher/gz", std::nullopt, *store),
            (ApiReply{200, Json::parse(R"({"a":[true,null],"z":1})"), false}));
  // A body that is not JSON, or is empty, gives null data with the status kept; the empty one is
  // still cached as "null".
  EXPECT_EQ(api_request("GET", "/api/launcher/html", std::nullopt, *store), (ApiReply{200, nullptr, false}));
  EXPECT_EQ(api_request("GET", "/api/launcher/empty", std::nullopt, *store), (ApiReply{200, nullptr, false}));
  EXPECT_EQ(testing_support::read_file(api::cache_file(*store, "a_/api/launcher/empty")), "null");
  EXPECT_EQ(api_request("GET", "/api/launcher/fail", std::nullopt, *store),
            (ApiReply{500, Json{{"error", "boom"}}, false}));
  // The 500 reply is passed through but not cached.
  EXPECT_FALSE(std::filesystem::exists(api::cache_file(*store, "a_/api/launcher/fail")));
  EXPECT_EQ(api_request("GET", "/api/launcher/teapot", std::nullopt, *store), (ApiReply{418, Json{1}, false}));
  // A body cut short still reports its status, with null data.
  EXPECT_EQ(api_request("GET", "/api/launcher/broken", std::nullopt, *store), (ApiReply{200, nullptr, false}));
}

// A cut-off body answers null but leaves the earlier cache copy as it was.
TEST_F(ApiRequest, ABrokenBodyKeepsTheCachedCopy) {
  platform.route("GET", "/api/launcher/home", Answer::json(R"({"v":1})"));
  api_request("GET", "/api/launcher/home", std::nullopt, *store);
  Answer broken = Answer::json(R"({"v":2,"long":"0123456789"})");
  broken.break_after = 8;
  platform.route("GET", "/api/launcher/home", broken);
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), (ApiReply{200, nullptr, false}));
  EXPECT_EQ(testing_support::read_file(api::cache_file(*store, "a_/api/launcher/home")), R"({"v":1})");
}

// Exactly core::k_max_json_depth levels parse and are cached; one level deeper, or far deeper,
// gives null data and leaves the cache copy alone.
TEST_F(ApiRequest, ABodyNestedTooDeeplyAnswersNullAndIsNeverCached) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  platform.route("GET", "/api/launcher/home", Answer::json(nested(core::k_max_json_depth)));
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store).data,
            Json::parse(nested(core::k_max_json_depth)));
  const auto cached = api::cache_file(*store, "a_/api/launcher/home");
  ASSERT_EQ(testing_support::read_file(cached), nested(core::k_max_json_depth));

  for (std::size_t depth : {core::k_max_json_depth + 1, std::size_t{200000}}) {
    SCOPED_TRACE(depth);
    platform.route("GET", "/api/launcher/home", Answer::json(nested(depth)));
    EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), (ApiReply{200, nullptr, false}));
    EXPECT_EQ(testing_support::read_file(cached), nested(core::k_max_json_depth));
  }
  platform.route("POST", "/api/launcher/playtime", Answer::json(nested(200000), 500));
  // An error status with an over-deep body keeps its status and answers null data.
  EXPECT_EQ(api_request("POST", "/api/launcher/playtime", Json{{"a", 1}}, *store), (ApiReply{500, nullptr, false}));

  // A cache file deeper than the limit (left by an older build) counts as absent.
  testing_support::write_file(cached, nested(200000));
  // Offline, the over-deep cache file is not served, so the reply is k_offline.
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), k_offline);
}

TEST_F(ApiRequest, OfflineAnswersFromTheCacheOfTheSameSignInState) {
  platform.route("GET", "/api/launcher/home", Answer::json(R"({"hello":"world"})"));
  platform.route("POST", "/api/launcher/home", Answer::json(R"({"posted":1})"));
  ASSERT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store).status, 200);
  ASSERT_EQ(api_request("POST", "/api/launcher/home", std::nullopt, *store).status, 200);
  // The POST reply did not replace the GET copy in the cache file.
  EXPECT_EQ(testing_support::read_file(api::cache_file(*store, "a_/api/launcher/home")), R"({"hello":"world"})");

  setenv("PARLUNE_API", closed_base().c_str(), 1);
  // Offline GETs answer from the cache with status 200 and offline true.
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store),
            (ApiReply{200, Json{{"hello", "world"}}, true}));
  // The case of the method does not matter for the cache lookup.
  EXPECT_EQ(api_request("get", "/api/launcher/home", std::nullopt, *store).status, 200);
  // POST is never answered from the cache, and a different query or path has no copy.
  EXPECT_EQ(api_request("POST", "/api/launcher/home", std::nullopt, *store), k_offline);
  EXPECT_EQ(api_request("GET", "/api/launcher/home?x", std::nullopt, *store), k_offline);
  EXPECT_EQ(api_request("GET", "/api/launcher/other", std::nullopt, *store), k_offline);

  // Signed in, the key prefix changes from a_ to u_, so the signed-out copy is not used.
  store->set_token(api_testing::k_token);
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), k_offline);
}

TEST_F(ApiRequest, UnreadableCacheCountsAsAbsent) {
  // A cache file that does not parse as JSON is treated like no file.
  testing_support::write_file(api::cache_file(*store, "a_/api/launcher/home"), "{broken");
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), k_offline);
}

TEST_F(ApiRequest, KeysThatReadAlikeNeverShareAFile) {
  platform.route("GET", "/api/launcher/games/a-b", Answer::json(R"("dash")"));
  platform.route("GET", "/api/launcher/games/a_b", Answer::json(R"("underscore")"));
  std::string q(200, 'q');
  // The search route echoes the last character of the query, so each reply shows which request it
  // answered.
  platform.route("GET", "/api/launcher/search", [](const testing_support::Received& r) {
    return Answer::json(core::to_compact(Json(r.query.substr(r.query.size() - 1))));
  });
  for (const char* p : {"/api/launcher/games/a-b", "/api/launcher/games/a_b"})
    api_request("GET", p, std::nullopt, *store);
  // The two search keys differ only in their last character, past the point where file names stop
  // carrying the key's text.
  api_request("GET", "/api/launcher/search?" + q + "1", std::nullopt, *store);
  api_request("GET", "/api/launcher/search?" + q + "2", std::nullopt, *store);
  // Four distinct files: one per key, even where the readable name part is the same.
  EXPECT_EQ(cache_files().size(), 4u);

  setenv("PARLUNE_API", closed_base().c_str(), 1);
  EXPECT_EQ(api_request("GET", "/api/launcher/games/a-b", std::nullopt, *store).data, "dash");
  EXPECT_EQ(api_request("GET", "/api/launcher/games/a_b", std::nullopt, *store).data, "underscore");
  EXPECT_EQ(api_request("GET", "/api/launcher/search?" + q + "1", std::nullopt, *store).data, "1");
  EXPECT_EQ(api_request("GET", "/api/launcher/search?" + q + "2", std::nullopt, *store).data, "2");
}

TEST_F(ApiRequest, CacheFileNames) {
  auto name = [&](std::string key) { return api::cache_file(*store, key).filename().string(); };
  // Cache files live in the cache folder of the store's data folder.
  EXPECT_EQ(api::cache_file(*store, "a_/x").parent_path(), store->data_dir() / "cache");
  EXPECT_TRUE(name("a_/api/launcher/home").starts_with("a__api_launcher_home."));
  EXPECT_TRUE(name("a_/api/launcher/home").ends_with(".json"));
  // The name is the key with '/' turned to '_', then a '.', 32 more characters and ".json": 21 +
  // 32 + 5 = 58 for this key.
  EXPECT_EQ(name("a_/api/launcher/home").size(), std::string("a__api_launcher_home.").size() + 32 + 5);
  // One '_' per character, however many bytes it takes.
  EXPECT_TRUE(name("u_/caf\xC3\xA9\xF0\x9F\x8E\xAE?q=1").starts_with("u__caf___q_1."));
  std::string long_key = "a_/api/launcher/search?" + std::string(300, 'x');
  // Long keys keep only 150 characters of readable text before the '.'.
  EXPECT_EQ(name(long_key).find('.'), 150u);
  // '-' and '_' both read as '_', yet the names still differ.
  EXPECT_NE(name("a_/a-b"), name("a_/a_b"));
}

// A 401 drops the token from memory and from the token file, except when the exact logout path
// answers it while signed in; logout with a query or a trailing slash does not count as that path.
TEST_F(ApiRequest, Unauthorized) {
  struct Case {
    const char* path;
    bool signed_in;
    bool token_kept;
  } cases[] = {
      {"/api/launcher/me", true, false},
      {"/api/launcher/auth/logout", true, true},
      {"/api/launcher/auth/logout?all=1", true, false},
      {"/api/launcher/auth/logout/", true, false},
      {"/api/launcher/me", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform.route("*", std::string(c.path).substr(0, std::string(c.path).find('?')),
                   Answer::json(R"({"error":"unauthorized"})", 401));
    store->set_token(c.signed_in ? std::optional<std::string>(api_testing::k_token) : std::nullopt);
    EXPECT_EQ(api_request("GET", c.path, std::nullopt, *store),
              (ApiReply{401, Json{{"error", "unauthorized"}}, false}));
    EXPECT_EQ(store->token().has_value(), c.signed_in && c.token_kept);
    EXPECT_EQ(std::filesystem::exists(store->data_dir() / "token"), c.signed_in && c.token_kept);
  }
}

// The 401 clears the token but leaves the signed-in cache copy in place.
TEST_F(ApiRequest, UnauthorizedKeepsTheCache) {
  platform.route("GET", "/api/launcher/me", Answer::json(R"({"me":1})"));
  store->set_token(api_testing::k_token);
  api_request("GET", "/api/launcher/me", std::nullopt, *store);
  platform.route("GET", "/api/launcher/me", Answer::json("{}", 401));
  api_request("GET", "/api/launcher/me", std::nullopt, *store);
  EXPECT_FALSE(store->token());
  EXPECT_EQ(testing_support::read_file(api::cache_file(*store, "u_/api/launcher/me")), R"({"me":1})");
}

TEST_F(ApiRequest, ATokenThatCannotBeAHeaderIsNeverSent) {
  platform.route("GET", "/api/launcher/me", Answer::json("{}"));
  // A token with a CR LF pair cannot go into a header, so nothing is sent and the reply is
  // k_offline.
  store->set_token("plt_a\r\nX-Injected: 1");
  EXPECT_EQ(api_request("GET", "/api/launcher/me", std::nullopt, *store), k_offline);
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(ApiRequest, ApiBase) {
  // Trailing slashes on the base are dropped, so the target stays /api/launcher/home.
  setenv("PARLUNE_API", (platform.base() + "///").c_str(), 1);
  EXPECT_EQ(api::api_base(), platform.base());
  platform.route("GET", "/api/launcher/home", Answer::json("1"));
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), (ApiReply{200, 1, false}));
  EXPECT_EQ(platform.requests().at(0).target, "/api/launcher/home");

  // An empty base sends nothing: the GET answers from the copy cached above with offline true, and
  // POST answers k_offline.
  setenv("PARLUNE_API", "", 1);
  EXPECT_EQ(api::api_base(), "");
  EXPECT_EQ(api_request("GET", "/api/launcher/home", std::nullopt, *store), (ApiReply{200, 1, true}));
  EXPECT_EQ(api_request("POST", "/api/launcher/home", std::nullopt, *store), k_offline);

  // A base that is not a URL behaves as offline too.
  setenv("PARLUNE_API", "not a url", 1);
  EXPECT_EQ(api_request("POST", "/api/launcher/home", std::nullopt, *store), k_offline);

  // With the variable unset, api_base falls back to its built-in address.
  unsetenv("PARLUNE_API");
  EXPECT_EQ(api::api_base(), "https://api.parlune.com");
}

// A relative redirect is followed; a redirect to a non-HTTP scheme, or one that loops, ends as
// k_offline.
TEST_F(ApiRequest, RedirectsStayOnHttp) {
  platform.route("GET", "/api/launcher/moved", [](const testing_support::Received&) {
    Answer a = Answer::json("", 302);
    a.headers.push_back({"Location", "/api/launcher/here"});
    return a;
  });
  platform.route("GET", "/api/launcher/here", Answer::json(R"("arrived")"));
  Answer to_file = Answer::json("", 302);
  to_file.headers.push_back({"Location", "file:///etc/passwd"});
  platform.route("GET", "/api/launcher/file", to_file);
  Answer loop = Answer::json("", 302);
  loop.headers.push_back({"Location", "/api/launcher/loop"});
  platform.route("GET", "/api/launcher/loop", loop);

  EXPECT_EQ(api_request("GET", "/api/launcher/moved", std::nullopt, *store), (ApiReply{200, "arrived", false}));
  EXPECT_EQ(api_request("GET", "/api/launcher/file", std::nullopt, *store), k_offline);
  EXPECT_EQ(api_request("GET", "/api/launcher/loop", std::nullopt, *store), k_offline);
}

TEST_F(ApiRequest, ConcurrentRequestsShareNothing) {
  std::vector<ApiReply> replies(8);
  // Each answer waits until every request is in: only requests under way together get one.
  std::atomic<std::size_t> met = 0;
  platform.clear_requests();
  platform.route("GET", "/api/launcher/slow", [&](const testing_support::Received&) {
    // Returns true only once all eight requests are recorded, which needs them all in flight at
    // once.
    if (platform.wait_for_requests(replies.size()))
      ++met;
    else
      ADD_FAILURE() << platform.requests().size() << " requests came";
    return Answer::json(R"({"slow":true})");
  });
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < replies.size(); ++i)
    threads.emplace_back([&, i] { replies[i] = api_request("GET", "/api/launcher/slow", std::nullopt, *store); });
  for (auto& t : threads) t.join();
  for (const auto& r : replies) EXPECT_EQ(r, (ApiReply{200, Json{{"slow", true}}, false}));
  // Every handler saw all eight requests, so none had to wait for another to finish.
  EXPECT_EQ(met, replies.size());
  // Concurrent writes of the same key leave one whole copy.
  EXPECT_EQ(testing_support::read_file(api::cache_file(*store, "a_/api/launcher/slow")), R"({"slow":true})");
}

// to_json writes status, data and offline in that order, while keys inside data come out sorted.
TEST(ApiReplyJson, KeysInDeclaredOrder) {
  EXPECT_EQ(core::to_compact(api::to_json({200, Json{{"z", 1}, {"a", 2}}, false})),
            R"({"status":200,"data":{"a":2,"z":1},"offline":false})");
  EXPECT_EQ(core::to_compact(api::to_json({0, api::error_object("offline"), true})),
            R"({"status":0,"data":{"error":"offline"},"offline":true})");
  // json_text wraps text as a JSON string value, quote included.
  EXPECT_EQ(api::json_text("a\"b"), Json("a\"b"));
}

}  // namespace
