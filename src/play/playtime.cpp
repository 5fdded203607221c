/*
 * Sends the seconds each installed game has pending to the platform and takes what was accepted
 * off its record. Runs are serialized by one mutex. playtime_report_task runs one on the global
 * task runtime while holding both an Activity and a hold on awaited.
 */
#include "play/playtime.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_request.h"
#include "play/activity.h"
#include "runtime/task_runtime.h"

namespace play {

namespace {

std::mutex g_one_run_at_a_time;

struct ReportEntry {
  std::string slug;
  std::string gameId;
  std::uint64_t seconds = 0;
};

}  // namespace

void report_playtime(store::Store& store) {
  std::lock_guard run(g_one_run_at_a_time);
  if (!store.token()) return;

  std::vector<ReportEntry> entries = store.installed.with([](const store::InstalledMap& map) {
    std::vector<ReportEntry> out;
    for (const auto& [slug, record] : map)
      if (record.pendingPlaytime != 0) out.push_back({slug, record.gameId, record.pendingPlaytime});
    return out;
  });

  bool saved = false;
  for (const ReportEntry& entry : entries) {
    core::Json body{{"gameId", entry.gameId}, {"seconds", entry.seconds}};
    api::ApiReply reply = api::api_request("POST", "/api/launcher/playtime", std::move(body), store);
    // A 404 counts as accepted, so those seconds are taken off too; any other status leaves them
    // pending for a later run.
    if (reply.status != 200 && reply.status != 404) continue;
    // Taken off, not reset: seconds that a watcher booked meanwhile stay pending.
    saved |= store.update_installed([&](store::InstalledMap& map) {
      auto it = map.find(entry.slug);
      if (it == map.end()) return false;
      auto& pending = it->second.pendingPlaytime;
      pending = pending > entry.seconds ? pending - entry.seconds : 0;
      return true;
    });
  }
  // With no saved update, the installed records are still saved once.
  if (!saved) store.save_installed();
}

void playtime_report_task(store::Store& store, core::InFlight& awaited) {
  auto activity = std::make_shared<Activity>();
  runtime::global().spawn([&store, activity, held = awaited.hold()]() mutable {
    report_playtime(store);
    held.reset();
  });
}

}  // namespace play
