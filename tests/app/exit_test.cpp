// The end of the process after the event loop: what becomes of work under way.
#include <gtest/gtest.h>

#include "app/exit.h"
#include "install/install_fixture.h"
#include "support/hang_guard.h"

using install_testing::InstallFixture;
using namespace std::chrono_literals;

TEST(Exit, InstallJobsArePausedAndKeepTheirPartialFile) {
  InstallFixture f;
  app::App app;
  testing_support::Answer stalls;
  stalls.chunk_size = 4096;
  stalls.stall_after = 4096;  // the rest never comes: the job is downloading when the exit begins
  auto build = f.publish_game("doom", "zip", 100'000, core::Json::object(), stalls);
  install::install({f.host, *f.store, app.jobs}, "doom", nullptr);
  const auto part = f.part("doom", build);
  const auto give_up = std::chrono::steady_clock::now() + testing_support::k_hang_guard;
  while (!(std::filesystem::exists(part) && std::filesystem::file_size(part) > 0) &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(part));

  // A bound no machine reaches: the job ends because it was paused, not because time ran out.
  app::stop_work_for_exit(app, 600s);
  // The job has ended; its entry goes right after.
  InstallFixture::wait_idle(app.jobs);
  EXPECT_TRUE(app.jobs.map.get().empty());
  EXPECT_EQ(f.host.events().back().phase(), "paused");
  EXPECT_EQ(std::filesystem::file_size(part), 4096u);
  EXPECT_FALSE(f.record("doom"));
}
