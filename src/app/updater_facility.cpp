/*
 * Adds the updater and process facilities to the shell. Their settings come from the build,
 * overridden by the application context's endpoint, key and version. Also offers a check for after
 * the loop that re-executes the program and only reports a failed re-exec.
 */
#include "app/updater_facility.h"

#include <cstdio>
#include <memory>

#include "shell/shell.h"
#include "updater/facility.h"
#include "updater/restart.h"

namespace app {

void register_updater_facilities(shell::Shell& shell, core::Host& host) {
  const auto& ctx = shell.context();
  auto settings = updater::Settings::from_build();
  // Only the first endpoint is used; with none, the build's endpoint stays.
  if (!ctx.updater.endpoints.empty()) settings.endpoint = ctx.updater.endpoints.front();
  settings.pubkey_base64 = ctx.updater.pubkey;
  settings.current_version = ctx.identity.version;
  // Shared with the tasks that answer the calls; they may outlive this frame.
  auto updater_facility = std::make_shared<updater::UpdaterFacility>(std::move(settings), &host);
  auto process_facility = std::make_shared<updater::ProcessFacility>(&host);
  shell.add_facility("updater",
                     [updater_facility](core::Invocation inv) { return updater_facility->handle(std::move(inv)); });
  shell.add_facility("process",
                     [process_facility](core::Invocation inv) { return process_facility->handle(std::move(inv)); });
}

void restart_if_requested() {
  // A failure is only reported on stderr and the function returns, so the end of run carries on.
  if (auto restarted = updater::restart_if_requested(); !restarted)
    std::fprintf(stderr, "%s\n", restarted.error().c_str());
}

}  // namespace app
