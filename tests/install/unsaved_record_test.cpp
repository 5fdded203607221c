// An install into a library that takes the game, with a data folder that takes no record.
#include <gtest/gtest.h>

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
