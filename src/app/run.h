#pragma once
#include <chrono>

#include "app/app.h"

namespace app {

// The end of the process, once the event loop is over: every install job is paused (its
// partial file kept), then the jobs and the awaited work get up to `bound` to finish.
// Work still under way then is cut off by the exit; the data folder stays this process's
// until then, so a new start cannot load files that are still being written.
void stop_work_for_exit(App& app, std::chrono::milliseconds bound);

// Assembles the program from the window shell, the shared states and the hooks, and
// hands the main thread to the event loop. Ends the process with the loop's exit code,
// or at a fatal fault. The arguments go to the shell only (see run.cpp).
[[noreturn]] void run(int argc, char** argv);

}  // namespace app
