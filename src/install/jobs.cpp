/*
 * Keeps at most one control per slug in Jobs::map and runs install jobs on the global runtime.
 * install replaces a control whose job is stopping with a new one that names the old one as
 * previous; the new job waits on it before touching files. The task body runs install_job and
 * marks the control ended, which wakes wait_ended callers. It then removes its entry only if no
 * newer job has replaced it, and reports a cancel or failure last.
 */
#include "install/jobs.h"

#include <exception>

#include "install/install_job.h"
#include "install/progress.h"
#include "runtime/task_runtime.h"

namespace install {

void JobCtl::mark_ended() {
  // Setting the flag under the mutex keeps a waiter from missing the notify between its check and
  // its wait.
  std::lock_guard lock(m_mutex);
  m_ended = true;
  m_cv.notify_all();
}

void JobCtl::wait_ended() {
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [&] { return m_ended; });
}

bool JobCtl::wait_ended_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_until(lock, deadline, [&] { return m_ended; });
}

bool request_stop(Jobs& jobs, const std::string& slug, JobState request) {
  return jobs.map.with([&](auto& map) {
    auto it = map.find(slug);
    if (it == map.end()) return false;
    // Overwrites whatever the job held, with no check of the current state.
    it->second->store(request);
    return true;
  });
}

void cancel_and_wait(Jobs& jobs, const std::string& slug) {
  auto ctl = jobs.map.with([&](auto& map) -> std::shared_ptr<JobCtl> {
    auto it = map.find(slug);
    if (it == map.end()) return nullptr;
    it->second->store(JobState::CancelRequested);
    return it->second;
  });
  // Waits after the map lock is released, so other slugs are not held up meanwhile.
  if (ctl) ctl->wait_ended();
}

void install(const JobContext& cx, const std::string& slug, const core::Json& meta) {
  std::shared_ptr<JobCtl> ctl;
  bool started = cx.jobs.map.with([&](auto& map) {
    auto it = map.find(slug);
    // Only an Active job blocks; a job asked to pause or cancel is replaced and becomes the new
    // one's previous.
    if (it != map.end() && it->second->load() == JobState::Active) return false;
    ctl = std::make_shared<JobCtl>();
    if (it != map.end()) {
      it->second->replaced.store(true);
      ctl->previous = it->second;
      it->second = ctl;
    } else {
      map.emplace(slug, ctl);
    }
    return true;
  });
  if (!started) return;
  send_install_progress(cx.host, {slug, Phase::queued, 0, 0, 0, ""});
  // The hold keeps Jobs::running counted for as long as the task's closure lives.
  runtime::global().spawn(
      [cx, slug, meta, ctl, hold = cx.jobs.running.hold()] { run_install_job(cx, slug, meta, ctl); });
}

void run_install_job(const JobContext& cx, const std::string& slug, const core::Json& meta,
                     const std::shared_ptr<JobCtl>& ctl) {
  std::expected<store::Installed, JobError> outcome;
  try {
    outcome = install_job(cx.host, cx.store, slug, meta, ctl);
  } catch (const std::exception& ex) {
    outcome = std::unexpected(std::string(ex.what()));
  } catch (...) {
    outcome = std::unexpected(std::string("install failed"));
  }
  // Marked ended before the map is touched, so a newer job waiting on it as previous can go ahead.
  ctl->mark_ended();

  cx.jobs.map.with([&](auto& map) {
    auto it = map.find(slug);
    // A newer job may already own the slot; only this job's own control is erased.
    if (it != map.end() && it->second == ctl) map.erase(it);
  });

  if (outcome) return;
  if (const Stopped* stop = std::get_if<Stopped>(&outcome.error())) {
    // A pause has been reported already, with the bytes it kept.
    if (*stop == Stopped::cancelled) send_install_progress(cx.host, {slug, Phase::cancelled, 0, 0, 0, ""});
    return;
  }
  send_install_progress(cx.host, {slug, Phase::error, 0, 0, 0, std::get<std::string>(outcome.error())});
}

}  // namespace install
