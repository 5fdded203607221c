#pragma once
// One install job per slug, steered through its control byte.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "core/guarded.h"
#include "core/host.h"
#include "core/in_flight.h"
#include "core/json.h"
#include "store/store.h"

namespace install {

enum class JobState : std::uint8_t { Active = 0, PauseRequested = 1, CancelRequested = 2 };

// A job that ends because it was asked to, not because something failed.
enum class Stopped : std::uint8_t { paused, cancelled };

// Why a job or one of its steps did not finish: a stop, or a failure with the user's text.
using JobError = std::variant<std::string, Stopped>;

struct JobCtl {
  std::atomic<std::uint8_t> state{static_cast<std::uint8_t>(JobState::Active)};

  JobState load() const { return static_cast<JobState>(state.load(std::memory_order_relaxed)); }
  void store(JobState s) { state.store(static_cast<std::uint8_t>(s), std::memory_order_relaxed); }

  // The job of the same slug that was still stopping when this one started. This job
  // touches no file before that one has ended: otherwise a late cancel could delete the
  // partial file under it, a late write land in it, or both extract into one staging
  // folder. Set before the job starts, cleared by the job once it has waited.
  std::shared_ptr<JobCtl> previous;

  // Set once a newer job of the same slug has taken this one's place and waits for it:
  // a stop asked for then takes effect at once, whatever this job is waiting for.
  std::atomic<bool> replaced{false};

  void mark_ended();
  void wait_ended();
  // False when the job had not ended by the deadline.
  bool wait_ended_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_ended = false;
};

struct Jobs {
  core::Guarded<std::map<std::string, std::shared_ptr<JobCtl>>> map;
  // Job tasks not yet returned. A job leaves `map` before its last event, so an empty map
  // does not mean that nothing uses the context any more; this does.
  core::InFlight running;
};

// Stores a pause or cancel request into the slug's control, whatever it held, under the
// `Jobs` lock; false when no job runs for the slug.
bool request_stop(Jobs& jobs, const std::string& slug, JobState request);

// Cancels the slug's job, if one runs, and waits until it has ended (finished, when it was
// past the point where a cancel is heard).
void cancel_and_wait(Jobs& jobs, const std::string& slug);

// What a job works with: the pages it reports to, the store it installs into and the
// jobs it is one of. Each outlives every job.
struct JobContext {
  core::Host& host;
  store::Store& store;
  Jobs& jobs;
};

// The command: starts a job for the slug unless one is active. Answers nothing.
void install(const JobContext& cx, const std::string& slug, const core::Json& meta);

// Body of the job's task: runs the job, takes its own control out of `Jobs`, then
// reports a cancel or a failure.
void run_install_job(const JobContext& cx, const std::string& slug, const core::Json& meta,
                     const std::shared_ptr<JobCtl>& ctl);

}  // namespace install
