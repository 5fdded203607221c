#pragma once
// Counts the work that outlives the call that started it (watcher threads, playtime
// reports), so that whoever owns the application can wait for it before tearing down.
#include <chrono>

namespace play {

class Activity {
 public:
  Activity();
  ~Activity();
  Activity(Activity&& other) noexcept;
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;
  Activity& operator=(Activity&&) = delete;

 private:
  bool m_held = true;
};

// True once no watcher and no report is under way; false when the timeout came first.
bool wait_until_idle(std::chrono::milliseconds timeout);

}  // namespace play
