/*
 * Exercises uninstalling a recorded game, and the start-up clean-up of folders left by interrupted
 * updates or uninstalls. Each test builds a Fixture: a temporary folder holding a store loaded
 * from data, a Games library, and a running-games map that uninstall consults through is_running.
 * Tests lay out game folders, records, set-aside builds and staging folders, call
 * install::uninstall or Fixture::start, then check which folders survive, what the store holds and
 * what installed.json contains.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "core/json.h"
#include "install/leftovers.h"
#include "install/library_layout.h"
#include "install/plain_user.h"
#include "install/shipped_files.h"
#include "install/undeletable.h"
#include "install/uninstall.h"
#include "play/running.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using install_testing::Undeletable;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

struct Fixture {
  // Members initialise in declaration order: library and store are built from tmp, so tmp must
  // stay first.
  TempDir tmp;
  fs::path library = tmp / "Games";
  std::unique_ptr<store::Store> store = store::Store::load(tmp / "data", library);
  play::Running running;
  // The lambda captures this, so a Fixture must stay where it was built.
  install::IsRunning is_running = [this](const std::string& slug) { return running.contains(slug); };

  // Its absence shows that nothing was saved: it stays missing after a refusal or after an
  // uninstall with nothing recorded, and holds {} once a recorded game is removed.
  fs::path installed_json() const { return tmp / "data" / "installed.json"; }

  void record(const std::string& slug, const fs::path& dir) {
    store::Installed r;
    r.slug = slug;
    r.dir = dir.string();
    // A non-default playtime lets a test check that a record kept after a failed removal still
    // holds its fields.
    r.playtimeSeconds = 77;
    store->installed.with([&](auto& map) { map[slug] = r; });
  }
  // A build folder holding `text` in bin/game.
  static fs::path build(const fs::path& dir, const std::string& text, bool marker = true) {
    fs::create_directories(dir / "bin");
    write_file(dir / "bin" / "game", text);
    // The marker lets a folder outside the library be removed: a marked outside folder goes, an
    // unmarked one stays.
    if (marker) write_file(dir / ".parlune", "installed by the Parlune app\n");
    return dir;
  }
  fs::path add_game(const std::string& slug, const fs::path& dir, bool marker) {
    build(dir, "#!/bin/sh\n", marker);
    record(slug, dir);
    return dir;
  }
  // The next start: settle, then remove.
  void start() { install::remove_leftovers(install::settle_leftovers(*store)); }
  bool has_record(const std::string& slug) {
    return store->installed.with([&](auto& map) { return map.contains(slug); });
  }
};

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().native());
  return out;
}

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

TEST(Uninstall, UnknownSlugClearsItsUnfinishedInstallAndWritesNothing) {
  Fixture f;
  const fs::path downloads = f.library / ".parlune-downloads";
  const std::string build = "-0b1c2d3e-aaaa-bbbb-cccc-0123456789ab.part";
  // doom-2 shares the prefix doom, and its partial download name starts with doom- just as doom's
  // own does, so doom-2's files survive only if the slug is matched exactly.
  for (const char* slug : {"doom", "doom-2"}) {
    fs::create_directories(install::staging_dir(f.library, slug) / "half");
    write_file(install::staging_dir(f.library, slug) / "half" / "unpacked", "x");
    fs::create_directories(downloads);
    write_file(downloads / (slug + build), "partial");
  }
  // The slug has no record, yet uninstall succeeds and clears its staging folder and partial
  // download.
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "doom"));
  EXPECT_FALSE(fs::exists(install::staging_dir(f.library, "doom")));
  EXPECT_FALSE(fs::exists(downloads / ("doom" + build)));
  EXPECT_TRUE(fs::exists(install::staging_dir(f.library, "doom-2") / "half" / "unpacked"));
  EXPECT_EQ(read_file(downloads / ("doom-2" + build)), "partial");
  EXPECT_FALSE(fs::exists(f.installed_json()));

  // A slug with nothing on disk or in the store also succeeds, and the store file is still not
  // written.
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "nothing"));
  EXPECT_FALSE(fs::exists(f.installed_json()));
}

TEST(Uninstall, WhichFoldersGo) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this pointer; each case gets a fresh Fixture, so its path
    // comes from that fixture's temporary folder.
    fs::path (*where)(Fixture&);
    bool marker;
    bool removed;
  };
  // A folder goes when it lies below the library or holds the marker. Games2 only shares a text
  // prefix with Games, and the library itself is kept.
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
    // The record goes in every case, even when the folder is kept, and the saved store is then an
    // empty object.
    EXPECT_EQ(!fs::exists(dir), c.removed) << c.name;
    EXPECT_FALSE(f.has_record("doom")) << c.name;
    ASSERT_TRUE(fs::exists(f.installed_json())) << c.name;
    EXPECT_EQ(read_file(f.installed_json()), "{}") << c.name;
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
  // The link inside the game folder points at a folder outside it; removal deletes the link, not
  // the file it leads to.
  fs::create_directory_symlink(f.tmp / "saves", dir / "saves");
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "doom"));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(read_file(f.tmp / "saves" / "slot1"), "precious");
}

// What a failed removal leaves still holds its marker and its record, so once the cause
// is gone it can be uninstalled again, also from outside the library folder.
TEST(Uninstall, FailedRemovalPutsTheGameBackToBeUninstalledAgain) {
  Fixture f;
  auto dir = f.add_game("doom", f.tmp / "OldGames" / "doom", true);
  for (int i = 0; i < 40; ++i) write_file(dir / ("file" + std::to_string(i)), "x");
  fs::create_directories(dir / "data");
  write_file(dir / "data" / "locked", "x");
  {
    // As root the file gets the immutable flag, which gives EPERM; otherwise its folder turns
    // read-only, which gives EACCES. That is why there are two expected messages.
    Undeletable lock(dir / "data" / "locked");
    auto out = install::uninstall(*f.store, f.is_running, "doom");
    ASSERT_FALSE(out);
    const std::string expected_errno =
        ::geteuid() == 0 ? "Operation not permitted (os error 1)" : "Permission denied (os error 13)";
    EXPECT_EQ(out.error(), "Could not delete files: " + expected_errno);
    EXPECT_TRUE(f.has_record("doom"));
    EXPECT_TRUE(fs::exists(dir / ".parlune"));
    EXPECT_TRUE(fs::exists(dir / "data" / "locked"));
    auto saved = core::parse_strict(read_file(f.installed_json()));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["doom"]["playtimeSeconds"], 77);
    // Only the game folder remains in its parent: nothing the failed attempt made is left beside
    // it.
    EXPECT_EQ(entries(dir.parent_path()), std::set<std::string>{"doom"});
  }
  // The guard has ended, so the lock is lifted, and the same uninstall of this marked folder
  // outside the library now succeeds.
  EXPECT_TRUE(install::uninstall(*f.store, f.is_running, "doom"));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(f.has_record("doom"));
}

// A build's read-only folders, the game folder itself among them, as a plain user meets them.
TEST(Uninstall, ReadOnlyFoldersOfABuildGo) {
  Fixture f;
  auto dir = f.add_game("doom", f.library / "doom", true);
  fs::create_directories(dir / "ro" / "deeper");
  write_file(dir / "ro" / "deeper" / "f", "x");
  fs::create_directories(dir / "none");
  write_file(dir / "none" / "f", "x");
  // 0555 leaves folders readable and searchable but not writable, and 0 blocks even listing; the
  // game folder itself is read-only too.
  fs::permissions(dir / "ro" / "deeper", fs::perms(0555));
  fs::permissions(dir / "ro", fs::perms(0555));
  fs::permissions(dir / "none", fs::perms(0));
  fs::permissions(dir, fs::perms(0555));
  {
    // Without dropping the override capabilities, a root run would ignore these modes, so the test
    // stops unless the drop worked.
    install_testing::AsPlainUser plain;
    ASSERT_TRUE(plain.dropped());
    auto out = install::uninstall(*f.store, f.is_running, "doom");
    EXPECT_TRUE(out) << out.error();
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(f.has_record("doom"));
  // Nothing else, such as a staging or set-aside folder, may remain in the library.
  EXPECT_TRUE(fs::is_empty(f.library));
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

// A process ended between the two renames of an update: the recorded folder is missing and
// the build it names lies aside. It comes back; nothing else of it is left.
TEST(Leftovers, ARecordedGameSetAsideComesBack) {
  Fixture f;
  // The record names library/doom, but no folder is there, only two set-aside builds of doom.
  f.record("doom", f.library / "doom");
  f.build(install::set_aside_dir(f.library, "doom", "0000aaaa"), "older");
  f.build(install::set_aside_dir(f.library, "doom", "0000bbbb"), "recorded");
  // The rename stamps the change time: this one was set aside last.
  ASSERT_EQ(::rename(install::set_aside_dir(f.library, "doom", "0000bbbb").c_str(),
                     install::set_aside_dir(f.library, "doom", "0000cccc").c_str()),
            0);
  // The build set aside last, holding recorded, returns as doom, and the older one is removed,
  // leaving only doom in the library.
  f.start();
  EXPECT_EQ(read_file(f.library / "doom" / "bin" / "game"), "recorded");
  EXPECT_EQ(entries(f.library), std::set<std::string>{"doom"});
}

TEST(Leftovers, WhatNoRecordNeedsGoesWhenItIsTheLaunchers) {
  struct Case {
    const char* name;
    bool recorded;      // a record names the game folder
    bool game_present;  // the game folder is there
    bool in_library;    // the set-aside folder lies in the library folder
    bool marker;        // it holds the marker
    bool removed;
  };
  const Case cases[] = {
      {"an update's old build beside the new one", true, true, true, true, true},
      {"an uninstall's folder, record saved", false, false, true, true, true},
      {"an uninstall's folder in the library, its marker gone", false, false, true, false, true},
      {"an uninstall's folder in an earlier library", false, false, false, true, true},
      {"unmarked, outside the library", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const fs::path parent = c.in_library ? f.library : f.tmp / "OldGames";
    if (c.recorded) f.record("doom", parent / "doom");
    if (c.game_present) f.build(parent / "doom", "new");
    // A record elsewhere makes the earlier library a folder to look in.
    f.record("other", f.build(parent / "other", "other"));
    const fs::path aside = f.build(install::set_aside_dir(parent, "doom", "0123abcd"), "old", c.marker);
    f.start();
    // Removed in every case but an unmarked folder outside the library; the game folder and the
    // other game are left as they were.
    EXPECT_EQ(!fs::exists(aside), c.removed);
    EXPECT_EQ(fs::exists(parent / "doom"), c.game_present);
    EXPECT_EQ(read_file(parent / "other" / "bin" / "game"), "other");
  }
}

// An update ended after the new build took the old one's place, before the game's own
// files were moved over: they are moved at the next start, before the old build goes.
TEST(Leftovers, AnUpdatesOldBuildGivesUpTheGamesFilesFirst) {
  Fixture f;
  f.add_game("doom", f.library / "doom", true);
  write_file(f.library / "doom" / "saves-moved-already", "one");
  const fs::path aside = f.build(install::set_aside_dir(f.library, "doom", "0123abcd"), "old build");
  // Files listed now count as the build's own; slot2.sav, written after the list, is the game's
  // file that must move.
  install::write_shipped_list(aside);
  write_file(aside / "slot2.sav", "two");
  f.start();
  EXPECT_EQ(read_file(f.library / "doom" / "slot2.sav"), "two");
  EXPECT_EQ(read_file(f.library / "doom" / "saves-moved-already"), "one");
  // The new build's bin/game keeps its text: the old build's shipped file is not copied over it.
  EXPECT_EQ(read_file(f.library / "doom" / "bin" / "game"), "#!/bin/sh\n");
  EXPECT_EQ(entries(f.library), std::set<std::string>{"doom"});
}

// A leftover whose removal failed before, for its read-only folders, goes all the same.
TEST(Leftovers, ReadOnlyFoldersAreNoObstacle) {
  Fixture f;
  const fs::path aside = f.build(install::set_aside_dir(f.library, "doom", "0123abcd"), "old");
  fs::permissions(aside / "bin", fs::perms(0555));
  // Mode 0 on the set-aside folder stops a plain user from even listing it, yet start still
  // removes it.
  fs::permissions(aside, fs::perms(0));
  {
    install_testing::AsPlainUser plain;
    ASSERT_TRUE(plain.dropped());
    // No record names this doom, and the folder lies in the library and is marked, so start
    // removes it as a leftover.
    f.start();
  }
  EXPECT_FALSE(fs::exists(aside));
}

TEST(Uninstall, LiesBelowComparesWholeComponents) {
  struct Case {
    const char* dir;
    const char* library;
    bool below;
  };
  // As the cases show, paths are compared by whole components: trailing slashes and . or doubled
  // separators do not matter, Games2 is not below Games, the library is not below itself, a ..
  // that climbs out fails, ..a is an ordinary name, and a relative path is not below an absolute
  // library.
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
