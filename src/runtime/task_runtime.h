#pragma once
// Tasks are plain threads drawn from elastic pools: a task may block on the network,
// so a new worker starts whenever every worker is busy, and a stalled request never
// holds up another command. Idle workers retire after a while.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace runtime {

class Pool {
 public:
  explicit Pool(std::size_t max_threads);
  ~Pool();  // waits for queued and running jobs
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void submit(std::function<void()> job);

 private:
  void worker();

  std::size_t m_max;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_gone;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_threads = 0;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

class TaskRuntime {
 public:
  TaskRuntime();

  // Runs `task` detached on the worker pool. An exception ends only that task.
  void spawn(std::function<void()> task);

  // Runs `fn` on the blocking pool (hashing, extraction, file writes) and answers its
  // result as a future; an exception travels in the future.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = job->get_future();
    m_blocking.submit([job] { (*job)(); });
    return fut;
  }

 private:
  Pool m_workers;
  Pool m_blocking;
};

// The process-wide runtime, created on first use.
TaskRuntime& global();

void sleep_for(std::chrono::milliseconds duration);

}  // namespace runtime
