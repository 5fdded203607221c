/*
 * Tests that core::create_dir_all makes missing parents and accepts a folder that already exists,
 * and that it returns EEXIST or ENOTDIR when a regular file is in the way.
 */
#include <gtest/gtest.h>

#include "core/fs.h"
#include "support/temp_dir.h"

TEST(CreateDirAll, MakesParentsAndAcceptsExistingFolders) {
  testing_support::TempDir tmp;
  EXPECT_FALSE(core::create_dir_all(tmp / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b/c"));
  EXPECT_FALSE(core::create_dir_all(tmp / "a/b"));
}

TEST(CreateDirAll, AFileInTheWayFails) {
  testing_support::TempDir tmp;
  testing_support::write_file(tmp / "f", "x");
  EXPECT_EQ(core::create_dir_all(tmp / "f").value(), EEXIST);
  EXPECT_EQ(core::create_dir_all(tmp / "f/sub").value(), ENOTDIR);
}
