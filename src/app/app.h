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
  // What the pages sent the platform and is still on its way; the exit waits for it.
  core::InFlight relays;
  // Registered by setup, before any page can call.
  core::Guarded<std::shared_ptr<store::Store>> store;
};

}  // namespace app
