#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "install/library_layout.h"
#include "install/undeletable.h"
#include "install/uninstall.h"
#include "play/running.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using install_testing::Undeletable;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

struct Fixture {
  TempDir tmp;
  fs::path library = tmp / "Games";
  std::unique_ptr<store::Store> store = store::Store::load(tmp / "data", library);
  play::Running running;
  install::IsRunning is_running = [this](const std::string& slug) { return running.contains(slug); };

  fs::path installed_json() const { return tmp / "data" / "installed.json"; }

  fs::path add_game(const std::string& slug, const fs::path& dir, bool marker) {
    fs::create_directories(dir / "bin");
    write_file(dir / "bin" / "game", "#!/bin/sh\n");
    if (marker) write_file(dir / ".parlune", "installed by the Parlune app\n");
    store::Installed r;
    r.slug = slug;
    r.dir = dir.string();
    r.playtimeSeconds = 77;
    store->installed.with([&](auto& map) { map[slug] = r; });
    return dir;
  }
  bool has_record(const std::string& slug) {
    return store->installed.with([&](auto& map) { return map.contains(slug); });
  }
};

}  // namespace

TEST(Uninstall, RunningGameIsRefused) {
  Fixture f;
  auto dir = f.add_game("doom", f.library / "doom", true);
  f.running.map.with([](auto& m) { m["doom"] = 1; });
  auto out = install::uninstall(*f.store, f.is_running, "doom");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Close the game first.");
  EXPECT_TRUE(fs::exists(dir / "bin" / "game"));
  EXPECT_TRUE(f.has_record("doom"));
  EXPECT_FALSE(fs::exists(f.installed_json()));
}

TEST(Uninstall, UnknownSlugWritesNothing) {
  Fixture f;
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "nothing"));
  EXPECT_FALSE(fs::exists(f.installed_json()));
}

TEST(Uninstall, WhichFoldersGo) {
  struct Case {
    const char* name;
    fs::path (*where)(Fixture&);
    bool marker;
    bool removed;
  };
  const Case cases[] = {
      {"inside the library, unmarked", [](Fixture& f) { return f.library / "doom"; }, false, true},
      {"outside, marked (an earlier library)", [](Fixture& f) { return f.tmp / "OldGames" / "doom"; }, true, true},
      {"outside, unmarked", [](Fixture& f) { return f.tmp / "Mine" / "doom"; }, false, false},
      {"a sibling that shares the prefix", [](Fixture& f) { return f.tmp / "Games2" / "doom"; }, false, false},
      {"the library itself", [](Fixture& f) { return f.library; }, false, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto dir = f.add_game("doom", c.where(f), c.marker);
    ASSERT_TRUE(install::uninstall(*f.store, f.is_running, "doom")) << c.name;
    EXPECT_EQ(!fs::exists(dir), c.removed) << c.name;
    EXPECT_FALSE(f.has_record("doom")) << c.name;
    ASSERT_TRUE(fs::exists(f.installed_json())) << c.name;
    EXPECT_EQ(testing_support::read_file(f.installed_json()), "{}") << c.name;
  }
}

TEST(Uninstall, FolderAlreadyGone) {
  Fixture f;
  auto dir = f.add_game("doom", f.library / "doom", true);
  fs::remove_all(dir);
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "doom"));
  EXPECT_FALSE(f.has_record("doom"));
}

TEST(Uninstall, LinksInsideTheFolderAreNotFollowed) {
  Fixture f;
  auto dir = f.add_game("doom", f.library / "doom", true);
  fs::create_directories(f.tmp / "saves");
  write_file(f.tmp / "saves" / "slot1", "precious");
  fs::create_directory_symlink(f.tmp / "saves", dir / "saves");
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "doom"));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(testing_support::read_file(f.tmp / "saves" / "slot1"), "precious");
}

TEST(Uninstall, FailedRemovalKeepsTheRecord) {
  Fixture f;
  auto dir = f.add_game("doom", f.library / "doom", true);
  fs::create_directories(dir / "data");
  write_file(dir / "data" / "locked", "x");
  {
    Undeletable lock(dir / "data" / "locked");
    auto out = install::uninstall(*f.store, f.is_running, "doom");
    ASSERT_FALSE(out);
    const std::string expected_errno =
        ::geteuid() == 0 ? "Operation not permitted (os error 1)" : "Permission denied (os error 13)";
    EXPECT_EQ(out.error(), "Could not delete files: " + expected_errno);
  }
  EXPECT_TRUE(f.has_record("doom"));
  EXPECT_FALSE(fs::exists(f.installed_json()));
}

TEST(Uninstall, RemovesTheLeftoverOfAnInterruptedUpdate) {
  Fixture f;
  auto dir = f.add_game("doom", f.library / "doom", true);
  const fs::path leftover = install::set_aside_dir(f.library, "doom", "0123abcd");
  const fs::path others = install::set_aside_dir(f.library, "doom-2", "0123abcd");
  for (const auto& d : {leftover, others}) {
    fs::create_directories(d / "bin");
    write_file(d / "bin" / "game", "old build");
  }
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "doom"));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(others / "bin" / "game"));
}

TEST(Uninstall, LiesBelowComparesWholeComponents) {
  struct Case {
    const char* dir;
    const char* library;
    bool below;
  };
  const Case cases[] = {
      {"/home/u/Games/doom", "/home/u/Games", true},     {"/home/u/Games/doom", "/home/u/Games/", true},
      {"/home/u//Games/./doom/", "/home/u/Games", true}, {"/home/u/Games2/doom", "/home/u/Games", false},
      {"/home/u/Games", "/home/u/Games", false},         {"/home/u/Games/", "/home/u/Games", false},
      {"/home/u/Games/../etc", "/home/u/Games", false},  {"/home/u/Games/a/../..", "/home/u/Games", false},
      {"/home/u/Games/..a", "/home/u/Games", true},      {"Games/doom", "/home/u/Games", false},
      {"/other/doom", "/home/u/Games", false},
  };
  for (const auto& c : cases) EXPECT_EQ(install::lies_below(c.dir, c.library), c.below) << c.dir << " in " << c.library;
}
