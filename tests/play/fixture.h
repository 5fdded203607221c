#pragma once
// An application with a recording shell, a store in a temporary folder and the stand-in
// platform that PARLUNE_API points at.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/platform.h"
#include "play/activity.h"
#include "store/store.h"
#include "support/closed_base.h"
#include "support/hang_guard.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace play_testing {

using testing_support::RecordingHost;

inline constexpr const char* k_token = "plt_secret-token";

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARLUNE_API", platform.base().c_str(), 1);
    app.host = &host;
    store = std::shared_ptr<store::Store>(store::Store::load(dir / "data", dir / "library"));
    app.store.set(store);
  }
  void TearDown() override {
    // Watchers and reports reach into this fixture: none may outlive it.
    EXPECT_TRUE(play::wait_until_idle(testing_support::k_hang_guard));
    unsetenv("PARLUNE_API");
  }

  void sign_in() { store->set_token(std::string(k_token)); }

  store::Installed record(std::string slug, std::string game_id, std::uint64_t pending = 0) const {
    store::Installed r;
    r.slug = slug;
    r.gameId = std::move(game_id);
    r.title = "Title of " + slug;
    r.dir = (dir / "library" / slug).native();
    r.exe = "start.sh";
    r.pendingPlaytime = pending;
    return r;
  }
  void put(const store::Installed& r) {
    store->installed.with([&](store::InstalledMap& map) { map[r.slug] = r; });
  }
  std::optional<store::Installed> get(const std::string& slug) const {
    return store->installed.with([&](const store::InstalledMap& map) -> std::optional<store::Installed> {
      auto it = map.find(slug);
      if (it == map.end()) return std::nullopt;
      return it->second;
    });
  }
  std::filesystem::path installed_file() const { return store->data_dir() / "installed.json"; }

  testing_support::TempDir dir;
  testing_support::Platform platform;
  RecordingHost host;
  app::App app;
  std::shared_ptr<store::Store> store;
};

}  // namespace play_testing
