#pragma once
// Counts work under way so that the end of the program can wait for it, for a while.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace core {

class InFlight {
 public:
  // Counted until the last copy of the hold is gone.
  using Hold = std::shared_ptr<void>;

  Hold hold() {
    {
      std::lock_guard lock(m_mutex);
      ++m_count;
    }
    return Hold(nullptr, [this](void*) {
      std::lock_guard lock(m_mutex);
      if (--m_count == 0) m_idle.notify_all();
    });
  }

  // True when nothing was left under way within the bound.
  bool wait_idle(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, bound, [this] { return m_count == 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_idle;
  std::size_t m_count = 0;
};

}  // namespace core
