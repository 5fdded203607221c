/*
 * Carries out the process's end steps against one deadline taken at the start. It pauses every
 * job, books the play time of running games, then waits for the jobs and the awaited work with
 * whatever time remains.
 */
#include "app/exit.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "play/launch.h"

namespace app {

void stop_work_for_exit(App& app, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto jobs = app.jobs.map.with([](auto& map) {
    std::vector<std::shared_ptr<install::JobCtl>> all;
    for (auto& [slug, ctl] : map) {
      ctl->store(install::JobState::PauseRequested);
      all.push_back(ctl);
    }
    return all;
  });
  if (auto store = app.store.get()) play::book_running_at_exit(*store, app.running, app.awaited);
  for (auto& ctl : jobs) (void)ctl->wait_ended_until(deadline);
  // Time spent waiting on the jobs comes out of the same bound; a negative remainder becomes a
  // zero wait.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  (void)app.awaited.wait_idle(std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace app
