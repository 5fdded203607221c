#pragma once
// The application handle: the shell's services and the registered shared states.
#include <memory>

#include "core/guarded.h"
#include "core/host.h"
#include "core/in_flight.h"
#include "install/jobs.h"
#include "play/running.h"
#include "store/store.h"

namespace app {

struct App {
  core::Host* host = nullptr;
  install::Jobs jobs;
  play::Running running;
  // Work the exit waits for, a while (see Runs::awaited).
  core::InFlight awaited;
  // Registered by setup, before any page can call.
  core::Guarded<std::shared_ptr<store::Store>> store;
};

}  // namespace app
