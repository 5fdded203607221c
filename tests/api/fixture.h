#pragma once
// A data folder with its Store, and the stand-in platform that PARLUNE_API points at.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "store/store.h"
#include "support/closed_base.h"
#include "support/temp_dir.h"

namespace api_testing {

inline constexpr const char* k_token = "plt_secret-token";

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARLUNE_API", platform.base().c_str(), 1);
    store = store::Store::load(dir / "data", dir / "library");
  }
  void TearDown() override { unsetenv("PARLUNE_API"); }

  // The names of the files in the data folder's cache.
  std::vector<std::string> cache_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(store->data_dir() / "cache"))
      names.push_back(e.path().filename().string());
    return names;
  }

  testing_support::TempDir dir;
  testing_support::Platform platform;
  std::unique_ptr<store::Store> store;
};

}  // namespace api_testing
