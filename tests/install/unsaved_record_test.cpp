// A library that takes the game, with a data folder that takes no record.
#include <gtest/gtest.h>

#include <set>

#include "install/uninstall.h"
#include "install_fixture.h"
#include "support/unwritable.h"

using install_testing::InstallFixture;

TEST(InstallUnsaved, AnInstallWhoseRecordCannotBeSavedEndsInError) {
  auto kind = testing_support::unwritable_run();
  if (!kind) return;
  InstallFixture f;
  testing_support::UnwritableFolder data(f.tmp / "data", *kind);
  data.seal();
  f.publish_game("doom", "zip");

  EXPECT_EQ(f.install("doom"), "error");
  EXPECT_EQ(f.last_message("doom"), "Could not save the installed game: " + testing_support::write_error_text(*kind));
  EXPECT_FALSE(f.record("doom"));
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "data/installed.tmp"));
}

// Uninstalling with a data folder that takes no record: the game stays as it was, since
// the next start would still list it.
TEST(InstallUnsaved, AnUninstallWhoseRemovalCannotBeSavedLeavesTheGame) {
  auto kind = testing_support::unwritable_run();
  if (!kind) return;
  namespace fs = std::filesystem;
  InstallFixture f;
  struct Case {
    const char* name;
    fs::path dir;
  };
  const Case cases[] = {{"the launcher's folder", f.library / "doom"},
                        {"a folder of the user's", f.tmp / "Mine" / "quake"}};
  testing_support::UnwritableFolder data(f.tmp / "data", *kind);
  for (const auto& c : cases) {
    fs::create_directories(c.dir / "bin");
    testing_support::write_file(c.dir / "bin" / "game", "#!/bin/sh\n");
    store::Installed r;
    r.slug = c.dir.filename().native();
    r.dir = c.dir.string();
    ASSERT_FALSE(f.store->commit_installed([&](store::InstalledMap& m) { m[r.slug] = r; }));
  }
  testing_support::write_file(f.library / "doom" / ".parlune", "installed by the Parlune app\n");
  const std::string saved = testing_support::read_file(f.tmp / "data/installed.json");
  data.seal();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string slug = c.dir.filename().native();
    auto out = install::uninstall(*f.store, [](const std::string&) { return false; }, slug);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Could not save the installed game: " + testing_support::write_error_text(*kind));
    EXPECT_TRUE(f.record(slug));
    EXPECT_EQ(testing_support::read_file(c.dir / "bin" / "game"), "#!/bin/sh\n");
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(c.dir.parent_path())) beside.insert(e.path().filename().native());
    EXPECT_EQ(beside, std::set<std::string>{slug});
  }
  EXPECT_EQ(testing_support::read_file(f.tmp / "data/installed.json"), saved);
}
