#pragma once
// The launcher's own update and restart, as facilities of the window shell.
#include "core/host.h"

namespace shell {
class Shell;
}

namespace app {

// Answers "plugin:updater|…" and "plugin:process|…" with the updater settings of the
// application context. Before the loop runs.
void register_updater_facilities(shell::Shell& shell, core::Host& host);

// For the end of run, after the loop's exit handling: re-executes the program when the
// page asked for a restart. Returns when none was asked, or when the re-exec failed
// (reported on the standard error).
void restart_if_requested();

}  // namespace app
