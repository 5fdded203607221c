/*
 * Keeps one process-wide count of live Activity objects under a mutex; the last held one to be
 * destroyed wakes wait_until_idle, and a move hands the count over without changing it.
 */
#include "play/activity.h"

#include <condition_variable>
#include <mutex>

namespace play {

namespace {

std::mutex g_mutex;
std::condition_variable g_idle;
int g_count = 0;

}  // namespace

Activity::Activity() {
  std::lock_guard lock(g_mutex);
  ++g_count;
}

Activity::Activity(Activity&& other) noexcept { other.m_held = false; }

Activity::~Activity() {
  if (!m_held) return;
  std::lock_guard lock(g_mutex);
  if (--g_count == 0) g_idle.notify_all();
}

bool wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_mutex);
  return g_idle.wait_for(lock, timeout, [] { return g_count == 0; });
}

}  // namespace play
