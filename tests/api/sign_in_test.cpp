// Device-code sign-in against the stand-in platform.
#include "api/sign_in.h"

#include <gtest/gtest.h>

#include "api/api_request.h"
#include "api/cache_file.h"
#include "fixture.h"
#include "support/recording_host.h"
#include "support/unwritable.h"

namespace {

using core::Json;
using testing_support::Answer;
using testing_support::closed_base;

// The fixture answers the launcher's platform calls through `platform` and hands each test a
// `store`. `SetUp` clears the host name variables and PARLUNE_NO_BROWSER so that no value left in
// the process environment changes a device label or keeps the browser shut.
class SignIn : public api_testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // setenv lasts for the whole test process, so a HOSTNAME or PARLUNE_NO_BROWSER set by an
    // earlier test or loop case would otherwise leak into this one.
    for (const char* v : {"HOSTNAME", "COMPUTERNAME", "PARLUNE_NO_BROWSER"}) unsetenv(v);
  }
  // Collects each address it is asked to open, and `host.opened()` lists them, so a test can check
  // exactly what `auth_start` opened.
  testing_support::RecordingHost host;
};

// An unset HOSTNAME, or one whose bytes are not readable text, falls back to COMPUTERNAME. A
// HOSTNAME set to the empty string gives no name at all and does not fall back. An empty or unset
// COMPUTERNAME also ends the label after the platform.
TEST(DeviceLabel, HostNameRules) {
  struct Case {
    const char* hostname;  // nullptr: unset
    const char* computername;
    const char* label;
  } cases[] = {
      {"workstation", "pc", "Parlune app · linux · workstation"},
      {"", "pc", "Parlune app · linux"},
      {nullptr, "pc", "Parlune app · linux · pc"},
      {"\xff\xfe", "pc", "Parlune app · linux · pc"},
      {nullptr, nullptr, "Parlune app · linux"},
      {nullptr, "", "Parlune app · linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // nullptr means unset rather than empty, because the two give different labels (compare the
    // second and third cases).
    c.hostname ? setenv("HOSTNAME", c.hostname, 1) : unsetenv("HOSTNAME");
    c.computername ? setenv("COMPUTERNAME", c.computername, 1) : unsetenv("COMPUTERNAME");
    EXPECT_EQ(api::device_label(api::host_name()), c.label);
  }
  // This test is not a fixture test, so it clears both variables itself and later tests never see
  // them.
  unsetenv("HOSTNAME");
  unsetenv("COMPUTERNAME");
}

TEST_F(SignIn, StartSendsTheLabelAndOpensTheAddress) {
  const char* device =
      R"({"device_code":"d1","user_code":"ABCD","verification_uri_complete":"https://parlune.example/device?code=ABCD","expires_in":600,"interval":2})";
  // The device answer carries `verification_uri_complete`, which is the address `auth_start` is
  // expected to open.
  platform.route("POST", "/api/launcher/auth/device", Answer::json(device));
  setenv("HOSTNAME", "box", 1);
  // A token is stored here only to show, at the end of the test, that the device request still
  // goes out without an authorization header.
  store->set_token(api_testing::k_token);

  // `auth_start` posts `{"name": <device label>}` as JSON and returns the platform's answer
  // unchanged. It also hands `verification_uri_complete` to the host to open.
  auto answer = api::auth_start(&host);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::parse(device));
  EXPECT_EQ(host.opened(), std::vector<std::string>{"https://parlune.example/device?code=ABCD"});
  auto r = platform.requests().at(0);
  EXPECT_EQ(r.body, R"({"name":"Parlune app · linux · box"})");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_FALSE(r.header("authorization"));

  // With a null host there is nothing to open with, yet the call still succeeds and returns the
  // answer.
  EXPECT_TRUE(api::auth_start(nullptr));  // headless: nothing to open with
}

// In every case the body comes back unchanged and nothing is opened. That holds when
// PARLUNE_NO_BROWSER is set, when the address is missing or not a string, when it uses a file or
// javascript scheme, when it reads like a command-line option, or when the body is an array.
TEST_F(SignIn, StartOpensNothingItShouldNot) {
  struct Case {
    const char* body;
    bool no_browser;
  } cases[] = {
      {R"({"verification_uri_complete":"https://x.example/d"})", true},
      {R"({"user_code":"A"})", false},
      {R"({"verification_uri_complete":7})", false},
      {R"({"verification_uri_complete":"file:///etc/passwd"})", false},
      {R"j({"verification_uri_complete":"javascript:alert(1)"})j", false},
      {R"({"verification_uri_complete":"--help"})", false},
      {R"(["https://x.example/d"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    platform.route("POST", "/api/launcher/auth/device", Answer::json(c.body));
    // The variable is set to the empty string: its presence alone turns the browser off.
    c.no_browser ? setenv("PARLUNE_NO_BROWSER", "", 1) : unsetenv("PARLUNE_NO_BROWSER");
    auto answer = api::auth_start(&host);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json::parse(c.body));
    EXPECT_TRUE(host.opened().empty());
  }
}

TEST_F(SignIn, StartFailures) {
  // A JSON body with status 500 is not an error result. It comes back as the answer, so the caller
  // sees `{"error":"busy"}`.
  platform.route("POST", "/api/launcher/auth/device", Answer::json(R"({"error":"busy"})", 500));
  EXPECT_EQ(api::auth_start(&host), (Json{{"error", "busy"}}));

  // A body that is not JSON gives a decode error, whatever the status.
  platform.route("POST", "/api/launcher/auth/device", Answer::text("<html>down</html>", "text/html", 502));
  EXPECT_EQ(api::auth_start(&host), std::unexpected(std::string("error decoding response body")));

  // PARLUNE_API moves the base to `closed_base()`, where no request gets through. The start call
  // turns that into the friendly offline text, and nothing is opened.
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  EXPECT_EQ(api::auth_start(&host), std::unexpected(std::string("You’re offline – connect to sign in.")));
  EXPECT_TRUE(host.opened().empty());
}

// `auth_poll` maps the token answer to a status. The errors authorization_pending, access_denied
// and expired_token become pending, denied and expired. Anything else (slow_down, a non-string
// error, `{}`, an array) becomes error. The last case shows that an error key wins over a
// non-string access_token, even with status 200.
TEST_F(SignIn, PollMapsTheAnswer) {
  struct Case {
    int status;
    const char* body;
    const char* answer;
  } cases[] = {
      {400, R"({"error":"authorization_pending"})", R"({"status":"pending"})"},
      {400, R"({"error":"access_denied"})", R"({"status":"denied"})"},
      {400, R"({"error":"expired_token"})", R"({"status":"expired"})"},
      {400, R"({"error":"slow_down"})", R"({"status":"error"})"},
      {500, R"({"error":5})", R"({"status":"error"})"},
      {200, R"({})", R"({"status":"error"})"},
      {200, R"([1])", R"({"status":"error"})"},
      {200, R"({"access_token":7,"error":"access_denied"})", R"({"status":"denied"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    platform.route("POST", "/api/launcher/auth/token", Answer::json(c.body, c.status));
    auto answer = api::auth_poll(*store, "dev-1");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(core::to_compact(*answer), c.answer);
    // No case stores a token, so the run stays signed out throughout.
    EXPECT_FALSE(api::auth_status(*store));
  }
  // The body carries only the device code. `at(0)` is the first case's request, and every case
  // sends `"dev-1"`.
  EXPECT_EQ(platform.requests().at(0).body, R"({"device_code":"dev-1"})");
}

TEST_F(SignIn, PollStoresTheToken) {
  platform.route("POST", "/api/launcher/auth/token", Answer::json(R"({"access_token":"plt_one"})"));
  // When the platform sends no user, the answer says `"user":null`. The token is written as the
  // plain text of the `token` file in the data folder.
  EXPECT_EQ(core::to_compact(*api::auth_poll(*store, "d")), R"({"status":"ok","user":null})");
  EXPECT_TRUE(api::auth_status(*store));
  EXPECT_EQ(testing_support::read_file(store->data_dir() / "token"), "plt_one");

  platform.route("POST", "/api/launcher/auth/token",
                 Answer::json(R"({"access_token":"plt_two","user":{"name":"Ada","id":3}})"));
  // A given user object is passed through; its keys compare sorted, with id before name. This
  // second poll also replaces the first token.
  EXPECT_EQ(core::to_compact(*api::auth_poll(*store, "d")), R"({"status":"ok","user":{"id":3,"name":"Ada"}})");
  EXPECT_EQ(store->token(), "plt_two");
}

TEST_F(SignIn, PollWhoseTokenCannotBeSavedFailsSignedOut) {
  // `unwritable_run` gives the kind of write failure this run can produce, or nothing, in which
  // case the test ends early.
  auto kind = testing_support::unwritable_run();
  if (!kind) return;
  testing_support::UnwritableFolder data(dir / "data", *kind);
  // The store is loaded before `seal()`, so loading succeeds and only the later token write fails.
  store = store::Store::load(dir / "data", dir / "library");
  data.seal();
  platform.route("POST", "/api/launcher/auth/token", Answer::json(R"({"access_token":"plt_one"})"));
  // The error text names the write failure. The run stays signed out, and no `token.tmp` is left
  // behind in the data folder.
  EXPECT_EQ(api::auth_poll(*store, "d"),
            std::unexpected("Could not save the sign-in: " + testing_support::write_error_text(*kind)));
  EXPECT_FALSE(api::auth_status(*store));
  EXPECT_FALSE(std::filesystem::exists(dir / "data/token.tmp"));
}

TEST_F(SignIn, PollFailures) {
  platform.route("POST", "/api/launcher/auth/token", Answer::text("oops", "text/plain"));
  EXPECT_EQ(api::auth_poll(*store, "d"), std::unexpected(std::string("error decoding response body")));
  // Unlike `auth_start`, polling against an unreachable base returns the raw send error, which
  // starts with the full token URL: for example, `error sending request for url
  // (<base>/api/launcher/auth/token)`.
  std::string base = closed_base();
  setenv("PARLUNE_API", base.c_str(), 1);
  auto offline = api::auth_poll(*store, "d");
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().starts_with("error sending request for url (" + base + "/api/launcher/auth/token)"))
      << offline.error();
}

// Requests in order: [0] the GET that fills the cache, [1] presence with `{"offline":true}` and
// the bearer token, [2] logout with the token and an empty body. The logout's 401 is ignored: the
// result is nullopt, the token file is gone and the cache is empty.
TEST_F(SignIn, LogoutTellsThePlatformThenForgets) {
  platform.route("POST", "/api/launcher/presence", Answer::json("{}"));
  platform.route("POST", "/api/launcher/auth/logout", Answer::json("{}", 401));
  platform.route("GET", "/api/launcher/home", Answer::json("1"));
  store->set_token(api_testing::k_token);
  // This signed-in GET leaves a cache entry, so the test can see logout clear it.
  api::api_request("GET", "/api/launcher/home", std::nullopt, *store);
  ASSERT_FALSE(cache_files().empty());

  EXPECT_EQ(api::auth_logout(*store), std::nullopt);
  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].path, "/api/launcher/presence");
  EXPECT_EQ(reqs[1].body, R"({"offline":true})");
  EXPECT_EQ(reqs[1].header("authorization"), std::string("Bearer ") + api_testing::k_token);
  EXPECT_EQ(reqs[2].path, "/api/launcher/auth/logout");
  EXPECT_EQ(reqs[2].header("authorization"), std::string("Bearer ") + api_testing::k_token);
  EXPECT_EQ(reqs[2].body, "");
  EXPECT_FALSE(api::auth_status(*store));
  EXPECT_FALSE(std::filesystem::exists(store->data_dir() / "token"));
  EXPECT_TRUE(cache_files().empty());
}

// A 401 on presence drops the token before logout is sent. So request [1], the logout, has no
// authorization header; [0] is the presence call.
TEST_F(SignIn, LogoutAfterAnUnauthorizedPresenceGoesWithoutToken) {
  platform.route("POST", "/api/launcher/presence", Answer::json("{}", 401));
  platform.route("POST", "/api/launcher/auth/logout", Answer::json("{}"));
  store->set_token(api_testing::k_token);
  EXPECT_EQ(api::auth_logout(*store), std::nullopt);
  auto reqs = platform.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[1].header("authorization"));
}

// With no platform reachable, logout still forgets locally: the token file goes, and the cache
// folder is kept but emptied.
TEST_F(SignIn, LogoutOffline) {
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  store->set_token(api_testing::k_token);
  testing_support::write_file(api::cache_file(*store, "u_/api/launcher/home"), "1");
  EXPECT_EQ(api::auth_logout(*store), std::nullopt);
  EXPECT_FALSE(api::auth_status(*store));
  EXPECT_FALSE(std::filesystem::exists(store->data_dir() / "token"));
  EXPECT_TRUE(std::filesystem::is_directory(store->data_dir() / "cache"));
  EXPECT_TRUE(cache_files().empty());
}

// Here `cache` is a link to a folder outside the data folder. Logout replaces the link with a
// real, empty folder and leaves the linked folder's file untouched.
TEST_F(SignIn, LogoutNeverFollowsACacheLink) {
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  auto elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  testing_support::write_file(elsewhere / "keep.txt", "mine");
  std::filesystem::remove_all(store->data_dir() / "cache");
  std::filesystem::create_directory_symlink(elsewhere, store->data_dir() / "cache");

  EXPECT_EQ(api::auth_logout(*store), std::nullopt);
  EXPECT_EQ(testing_support::read_file(elsewhere / "keep.txt"), "mine");
  EXPECT_FALSE(std::filesystem::is_symlink(store->data_dir() / "cache"));
  EXPECT_TRUE(std::filesystem::is_directory(store->data_dir() / "cache"));
}

// What the data folder keeps after a sign-out is said, and the run is signed out all the same.
// A full disk keeps nothing: removing needs no space.
TEST_F(SignIn, LogoutSaysWhatCouldNotBeRemoved) {
  auto kind = testing_support::unwritable_run();
  if (!kind) return;
  const std::string kept_sign_in = "Could not remove the saved sign-in, so the next start signs in again: " +
                                   testing_support::write_error_text(*kind);
  const std::string kept_cache =
      "Could not clear the account’s cached answers: " + testing_support::write_error_text(*kind);
  // data-1 seals the whole data folder, so neither the token nor the cache can be removed. data-2
  // seals only the cache, so the token file still goes.
  struct Case {
    const char* data;
    const char* sealed;
    // The expected result only when the seal makes folders read-only; other kinds expect nullopt.
    std::optional<std::string> read_only_answer;
    bool token_file_stays;
  } cases[] = {
      {"data-1", "data-1", kept_sign_in + "; " + kept_cache, true},
      {"data-2", "data-2/cache", kept_cache, false},
  };
  setenv("PARLUNE_API", closed_base().c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sealed);
    const auto data_dir = dir / c.data;
    // The folder is made before the store loads, and it is sealed only after the token and a cache
    // entry are written into it.
    testing_support::UnwritableFolder sealed(dir / c.sealed, *kind);
    store = store::Store::load(data_dir, dir / "library");
    store->set_token(api_testing::k_token);
    testing_support::write_file(api::cache_file(*store, "u_/api/launcher/home"), "1");
    sealed.seal();

    const bool read_only = *kind == testing_support::Unwritable::read_only;
    auto kept = api::auth_logout(*store);
    // The two messages join with "; ", sign-in first, then cache.
    EXPECT_EQ(kept, read_only ? c.read_only_answer : std::nullopt);
    EXPECT_FALSE(api::auth_status(*store));
    EXPECT_EQ(std::filesystem::exists(data_dir / "token"), read_only && c.token_file_stays);
    // Only a read-only seal leaves cached answers behind.
    EXPECT_EQ(cache_files().empty(), !read_only);
  }
}

}  // namespace
