#pragma once
// Restarting the program: the event loop ends through its normal exit handling, then
// the process re-executes its own file with the arguments and environment it was
// started with. Same process id, so the new program takes over the single-instance
// name once the old connection is gone.
#include <expected>
#include <string>

#include "core/host.h"

namespace updater {

// Records how the process was started (file, arguments, environment, signal state).
// Call early, before anything can replace the program's file; later calls do nothing.
void capture_launch();

// Marks the restart and asks the shell to end the event loop.
void request_restart(core::Host& host);
bool restart_requested();

// For the end of the program, after the event loop's exit handling: when a restart
// was requested, re-executes the program and does not return; otherwise returns at
// once. A failed re-exec returns its error text.
std::expected<void, std::string> restart_if_requested();

// Re-executes the program now. Returns only on failure.
std::string reexec();

}  // namespace updater
