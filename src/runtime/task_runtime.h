#pragma once
// Tasks are plain threads drawn from elastic pools: a task may block on the network,
// so a new worker starts whenever every worker is busy, and a stalled request never
// holds up another command. Idle workers retire after a while.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace runtime {

class Pool {
 public:
  Pool(std::string name, std::size_t max_threads);
  ~Pool();  // waits for queued and running jobs
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void submit(std::function<void()> job);
  std::size_t threads() const;

 private:
  void worker();

  std::string m_name;
  std::size_t m_max;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_gone;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_threads = 0;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

// Work that must run on the UI thread. The shell installs the real one; until then
// (and in headless tests) posted work runs on a thread of its own.
using MainPoster = std::function<void(std::function<void()>)>;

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

  void set_main_poster(MainPoster poster);
  void post_to_main(std::function<void()> fn);

  std::size_t worker_threads() const { return m_workers.threads(); }

 private:
  Pool m_workers;
  Pool m_blocking;
  std::mutex m_poster_mutex;
  MainPoster m_poster;
};

// The process-wide runtime, created on first use.
TaskRuntime& global();

void sleep_for(std::chrono::milliseconds duration);

}  // namespace runtime
