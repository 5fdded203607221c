/*
 * Installs each demo build through the fixture's install flow from a development platform that
 * serves the demo games folder, then checks the recorded executable path and game id. It then runs
 * the executable briefly under a timeout and compares the first line it printed. All cases run in
 * sequence on one fixture, so every install adds to the same platform and temporary folder.
 */
#include <gtest/gtest.h>

#include "demo.h"
#include "install/install_fixture.h"

namespace fs = std::filesystem;
using install_testing::InstallFixture;
using install_testing::quoted;
using install_testing::sh;

// The demo builds, served by the development platform, install and start like real games.
TEST(DemoGames, InstallFromTheDevelopmentPlatformAndRun) {
  // One demo build: the slug it is installed under, its executable relative to the install folder,
  // and the first line it must print.
  struct Case {
    const char* slug;
    const char* exe;
    const char* first_line;
  };
  const Case cases[] = {
      {"nebula-drift", "bin/nebula-drift", "Nebula Drift (demo build) - pilot tester, playing offline"},
      {"lantern-keep", "LanternKeep-1.0/lantern-keep.sh", "Lantern Keep (demo build) - keeper tester"},
      {"pixel-hollow", "pixel-hollow", "Pixel Hollow (demo build) - tester fell one pixel deeper."},
  };
  InstallFixture f;
  // Serving the demo games folder must happen before the first install, since every case fetches
  // its build from this platform.
  devplatform::install(f.platform, {.game_dirs = {DEMO_GAMES_DIR}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    ASSERT_EQ(f.install(c.slug, {{"title", c.slug}}), "done") << f.last_message(c.slug);
    auto r = f.record(c.slug);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exe, c.exe);
    EXPECT_EQ(r->gameId, std::string("game-") + c.slug);
    const fs::path out = f.tmp / (std::string(c.slug) + ".out");
    // The long-running games end on the terminate signal.
    ASSERT_TRUE(sh("cd " + install_testing::quoted(fs::path(r->dir)) +
                   " && PARLUNE_USERNAME=tester timeout -s TERM 1.5 ./" + c.exe + " > " + quoted(out) +
                   "; [ $? -ne 124 ] || [ -s " + quoted(out) + " ]"));
    // The shell line above fails only when timeout killed the game (status 124) before it wrote
    // anything; a game that ends on its own or prints and is then stopped passes.
    std::string text = testing_support::read_file(out);
    // Only the text before the first newline counts; when there is none, find gives npos and
    // substr takes the whole output.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
  }
}
