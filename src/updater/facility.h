#pragma once
// The page's way to the updater and to the restart: the shell hands over the calls of
// "plugin:updater|…" and "plugin:process|…" after its allow-list check, with
// inv.command holding the name behind the "|".
#include <memory>

#include "core/host.h"
#include "core/invocation.h"
#include "updater/updater.h"

namespace updater {

// Event carrying the package download's progress: {"received": bytes, "total": bytes or null}.
inline constexpr const char* k_progress_event = "update-progress";

class UpdaterFacility {
 public:
  // host may be null (no progress events).
  UpdaterFacility(Settings settings, core::Host* host);

  // "check" answers null or {version, currentVersion, notes, date}; "download",
  // "install" and "download_and_install" answer null once done. The work runs on the
  // task runtime; the reply comes from there. False, unanswered, for another name.
  bool handle(core::Invocation inv);

  Updater& updater() { return *m_updater; }

 private:
  std::shared_ptr<Updater> m_updater;
  core::Host* m_host;
};

class ProcessFacility {
 public:
  explicit ProcessFacility(core::Host* host);
  // "restart": never answered; the event loop ends and the program starts again.
  bool handle(core::Invocation inv);

 private:
  core::Host* m_host;
};

}  // namespace updater
