/*
 * Runs submitted jobs on detached worker threads that the pool creates on demand, up to its limit,
 * and retires after 30 idle seconds. All pool state sits under one mutex.
 */
#include "runtime/task_runtime.h"

#include <thread>

namespace runtime {

namespace {
constexpr auto k_idle_retire = std::chrono::seconds(30);
}

Pool::Pool(std::size_t max_threads) : m_max(max_threads) {}

Pool::~Pool() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  m_gone.wait(lock, [&] { return m_threads == 0; });
}

void Pool::submit(std::function<void()> job) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(job));
  // A new thread starts only when the idle workers are fewer than the queued jobs and the limit is
  // not reached. E.g. one idle worker and two queued jobs start a second thread.
  if (m_idle >= m_queue.size() || m_threads >= m_max) {
    m_wake.notify_one();
    return;
  }
  ++m_threads;
  std::thread([this] { worker(); }).detach();
}

void Pool::worker() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_queue.empty()) {
      if (m_stopping) break;
      ++m_idle;
      bool woke = m_wake.wait_for(lock, k_idle_retire, [&] { return !m_queue.empty() || m_stopping; });
      --m_idle;
      if (!woke) break;
      continue;
    }
    auto job = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A task's failure is its own; the worker lives on.
    }
    // Drops the job's captures before relocking, so their destructors run outside the mutex.
    job = nullptr;
    lock.lock();
  }
  --m_threads;
  m_gone.notify_all();
}

TaskRuntime::TaskRuntime() : m_workers(4096), m_blocking(512) {}

void TaskRuntime::spawn(std::function<void()> task) { m_workers.submit(std::move(task)); }

TaskRuntime& global() {
  // Never destroyed: detached tasks may still run while the process exits.
  static TaskRuntime* rt = new TaskRuntime();
  return *rt;
}

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace runtime
