/*
 * Tests the command allow lists from build_allow_lists, the app manifest of allow and deny
 * permissions, and the URL and glob matchers the grants use. One static copy of the lists is built
 * on first use and read by every test. find looks up a grant for a key, a window label and whether
 * the page is on the app scheme; keys_for lists a window's keys. Each grant names its window,
 * whether it reaches other windows, and a URL scope of allow and deny patterns. The tests pin key
 * counts, the keys only main holds, per-key answers for both windows and the refusal text.
 */
#include "config/acl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using config::AllowLists;

// Built once on the first call and reused by every test.
const AllowLists& lists() {
  static const AllowLists l = config::build_allow_lists();
  return l;
}

// Passes true as the third argument, the on-scheme case, so it answers only whether the window
// holds any grant for the key.
bool allowed(std::string_view key, std::string_view window) { return lists().find(key, window, true) != nullptr; }

// 125 keys for main and 97 for player, a difference of 28; a label with no grants gets an empty
// list rather than an error.
TEST(AllowLists, WindowsHoldTheirKeyCounts) {
  EXPECT_EQ(lists().keys_for("main").size(), 125u);
  EXPECT_EQ(lists().keys_for("player").size(), 97u);
  EXPECT_TRUE(lists().keys_for("other").empty());
}

// std::includes and set_difference need sorted ranges, so keys_for must return its keys sorted;
// every player key must be in main's list, and the 28 keys only main holds are listed here, 16
// program commands and 12 plugin operations.
TEST(AllowLists, PlayerHoldsExactlyMainLessTheseKeys) {
  auto main = lists().keys_for("main");
  auto player = lists().keys_for("player");
  EXPECT_TRUE(std::includes(main.begin(), main.end(), player.begin(), player.end()));
  std::set<std::string> only_main;
  std::set_difference(main.begin(), main.end(), player.begin(), player.end(),
                      std::inserter(only_main, only_main.end()));
  const std::set<std::string> expected = {"app_quit",
                                          "auth_logout",
                                          "auth_poll",
                                          "auth_start",
                                          "disk_usage",
                                          "install",
                                          "install_cancel",
                                          "install_pause",
                                          "installed_list",
                                          "launch",
                                          "open_folder",
                                          "open_player",
                                          "running",
                                          "settings_get",
                                          "settings_set",
                                          "uninstall",
                                          "plugin:window|minimize",
                                          "plugin:window|toggle_maximize",
                                          "plugin:window|start_dragging",
                                          "plugin:window|hide",
                                          "plugin:window|show",
                                          "plugin:dialog|open",
                                          "plugin:opener|open_url",
                                          "plugin:process|restart",
                                          "plugin:updater|check",
                                          "plugin:updater|download",
                                          "plugin:updater|install",
                                          "plugin:updater|download_and_install"};
  EXPECT_EQ(only_main, expected);
}

// Keys match exactly and case-sensitively: Launch, an unknown name and the empty key are refused
// in both windows. The app, path, tray and menu plugin keys shown are granted to both windows,
// while unlisted operations of listed plugins, such as window set_title or dialog message, go to
// neither.
TEST(AllowLists, KeysAgainstBothWindows) {
  struct Case {
    const char* key;
    bool main;
    bool player;
  };
  const Case cases[] = {
      {"api", true, true},
      {"platform", true, true},
      {"auth_status", true, true},
      {"settings_get", true, false},
      {"install", true, false},
      {"launch", true, false},
      {"open_player", true, false},
      {"Launch", false, false},
      {"foo", false, false},
      {"", false, false},
      {"plugin:event|listen", true, true},
      {"plugin:event|unlisten", true, true},
      {"plugin:window|close", true, true},
      {"plugin:window|set_fullscreen", true, true},
      {"plugin:window|is_fullscreen", true, true},
      {"plugin:window|internal_toggle_maximize", true, true},
      {"plugin:window|minimize", true, false},
      {"plugin:window|start_dragging", true, false},
      {"plugin:window|set_title", false, false},
      {"plugin:window|set_size", false, false},
      {"plugin:window|unmaximize", false, false},
      {"plugin:webview|create_webview_window", false, false},
      {"plugin:dialog|open", true, false},
      {"plugin:dialog|message", false, false},
      {"plugin:dialog|confirm", false, false},
      {"plugin:dialog|ask", false, false},
      {"plugin:dialog|save", false, false},
      {"plugin:opener|open_url", true, false},
      {"plugin:opener|open_path", false, false},
      {"plugin:opener|reveal_item_in_dir", false, false},
      {"plugin:process|restart", true, false},
      {"plugin:process|exit", false, false},
      {"plugin:updater|check", true, false},
      {"plugin:updater|download_and_install", true, false},
      {"plugin:window-state|save_window_state", false, false},
      {"plugin:app|version", true, true},
      {"plugin:path|resolve_directory", true, true},
      {"plugin:tray|new", true, true},
      {"plugin:menu|set_as_windows_menu_for_nsapp", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed(c.key, "main"), c.main) << c.key;
    EXPECT_EQ(allowed(c.key, "player"), c.player) << c.key;
  }
}

// With the third argument false every key in entries is refused to both windows, whichever window
// its grants name.
TEST(AllowLists, PagesOffTheAppSchemeAreGrantedNothing) {
  for (const auto& [key, grants] : lists().entries()) {
    EXPECT_EQ(lists().find(key, "main", false), nullptr) << key;
    EXPECT_EQ(lists().find(key, "player", false), nullptr) << key;
  }
}

// Two grants per window for one key mean find may return either, which is why the reach test below
// checks every player grant.
TEST(AllowLists, FullscreenQueryHoldsTwoGrantsPerWindow) {
  const auto& grants = lists().entries().at("plugin:window|is_fullscreen");
  EXPECT_EQ(std::count_if(grants.begin(), grants.end(), [](const auto& g) { return g.window == "main"; }), 2);
  EXPECT_EQ(std::count_if(grants.begin(), grants.end(), [](const auto& g) { return g.window == "player"; }), 2);
}

// For five window operations main's grant reaches itself and player, while player's reaches only
// itself, refusing main, an unknown label and the empty label. The loop below checks all player
// grants so the result does not depend on which one find returns.
TEST(AllowLists, WindowOperationsReachOtherWindowsFromMainOnly) {
  struct Case {
    const char* caller;
    const char* target;
    bool reaches;
  };
  const Case cases[] = {
      {"main", "main", true},    {"main", "player", true},   {"player", "player", true},
      {"player", "main", false}, {"player", "other", false}, {"player", "", false},
  };
  for (const char* key : {"plugin:window|close", "plugin:window|set_fullscreen", "plugin:window|is_fullscreen",
                          "plugin:window|title", "plugin:window|inner_size"})
    for (const auto& c : cases) {
      const auto* grant = lists().find(key, c.caller, true);
      ASSERT_NE(grant, nullptr) << key << " " << c.caller;
      EXPECT_EQ(grant->reaches(c.caller, c.target), c.reaches) << key << " " << c.caller << " -> " << c.target;
    }
  // No grant of the player's reaches past its own window, whichever of its grants is found.
  for (const auto& [key, grants] : lists().entries())
    for (const auto& g : grants) {
      if (g.window != "player") continue;
      EXPECT_FALSE(g.other_windows) << key;
    }
}

// Every grant except the opener's has empty allow and deny lists; main's opener allows only the
// http, https, mailto and tel schemes and denies nothing.
TEST(AllowLists, OnlyTheOpenerOfMainCarriesAUrlScope) {
  for (const auto& [key, grants] : lists().entries())
    for (const auto& g : grants) {
      if (key == "plugin:opener|open_url") continue;
      EXPECT_TRUE(g.scope.allow.empty() && g.scope.deny.empty()) << key;
    }
  const auto* opener = lists().find("plugin:opener|open_url", "main", true);
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->scope.allow, (std::vector<std::string>{"http://*", "https://*", "mailto:*", "tel:*"}));
  EXPECT_TRUE(opener->scope.deny.empty());
}

// A URL must match some allow pattern over its full length and no deny pattern, so the blocked
// host is refused though https matches; matching is case-sensitive and anchored at the start,
// which rejects the uppercase scheme, the leading space, the one-slash form and the empty URL.
TEST(UrlScope, WholeUrlMustMatchAnAllowPatternAndNoDenyPattern) {
  config::UrlScope scope{{"http://*", "https://*", "mailto:*", "tel:*"}, {"https://blocked.example/*"}};
  struct Case {
    const char* url;
    bool in;
  };
  const Case cases[] = {
      {"https://parlune.com/u/x", true},
      {"http://localhost:8080/", true},
      {"mailto:a@b.c", true},
      {"tel:+420", true},
      {"https://blocked.example/x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://parlune.com/", false},  // patterns are case-sensitive
      {" https://parlune.com/", false},
      {"https:/one-slash", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(config::url_in_scope(scope, c.url), c.in) << c.url;
}

// A star matches any run of characters, empty included, and literals must cover the whole text:
// a*b*c fits abc with both stars empty but not aXbY, and main does not fit mainx.
TEST(GlobMatch, StarsAndLiterals) {
  EXPECT_TRUE(config::glob_match("*", ""));
  EXPECT_TRUE(config::glob_match("a*b*c", "aXbYc"));
  EXPECT_TRUE(config::glob_match("a*b*c", "abc"));
  EXPECT_FALSE(config::glob_match("a*b*c", "aXbY"));
  EXPECT_TRUE(config::glob_match("main", "main"));
  EXPECT_FALSE(config::glob_match("main", "mainx"));
  EXPECT_FALSE(config::glob_match("main", "player"));
  EXPECT_TRUE(config::glob_match("**x", "aaax"));
}

// 38 unique permissions for 19 program commands, one allow- and one deny- permission per command,
// each naming a single command; identifiers turn underscores into hyphens, as deny-installed-list
// denying installed_list shows.
TEST(Manifest, AllowAndDenyForEachProgramCommand) {
  auto m = config::app_manifest();
  EXPECT_EQ(m.key, "__app-acl__");
  ASSERT_EQ(m.permissions.size(), 38u);
  EXPECT_EQ(config::program_commands().size(), 19u);
  std::set<std::string> ids;
  for (const auto& p : m.permissions) {
    ids.insert(p.identifier);
    if (p.identifier.starts_with("allow-")) {
      EXPECT_EQ(p.allow.size(), 1u);
      EXPECT_TRUE(p.deny.empty());
    } else {
      EXPECT_TRUE(p.identifier.starts_with("deny-")) << p.identifier;
      EXPECT_EQ(p.deny.size(), 1u);
      EXPECT_TRUE(p.allow.empty());
    }
  }
  EXPECT_EQ(ids.size(), 38u);
  for (const char* id : {"allow-api", "allow-app-quit", "allow-auth-logout", "deny-installed-list",
                         "allow-settings-set", "deny-open-player"})
    EXPECT_TRUE(ids.count(id)) << id;
  const auto& installed = *std::find_if(m.permissions.begin(), m.permissions.end(),
                                        [](const auto& p) { return p.identifier == "deny-installed-list"; });
  EXPECT_EQ(installed.deny, std::vector<std::string>{"installed_list"});
}

// The refusal message carries the key exactly as given.
TEST(Refusal, Text) { EXPECT_EQ(config::refused_text("foo"), "Command foo not allowed by ACL"); }

}  // namespace
