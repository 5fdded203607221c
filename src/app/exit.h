#pragma once
#include <chrono>

#include "app/app.h"

namespace app {

// The end of the process, once the event loop is over: every install job is paused (its
// partial file kept), the play time of games still running is booked so far, then the jobs
// and the awaited work (the report of that play time among it) get up to `bound` to finish.
// Work still under way then is cut off by the exit; the data folder stays this process's
// until then, so a new start cannot load files that are still being written.
void stop_work_for_exit(App& app, std::chrono::milliseconds bound);

}  // namespace app
