// The main of every GoogleTest program: its tests, and whatever they start, run with a home and
// XDG folders of their own, so that none reads or writes the folders of the user who runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  testing_support::TempDir folders;
  for (const char* name :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const std::filesystem::path path = folders / name;
    std::filesystem::create_directory(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    ::setenv(name, path.c_str(), 1);
  }
  // What a test does not set itself falls into the folders above.
  ::unsetenv("PARLUNE_DATA_DIR");
  ::unsetenv("PARLUNE_LIBRARY_DIR");
  return RUN_ALL_TESTS();
}
