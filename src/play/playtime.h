#pragma once
#include "store/store.h"

namespace play {

// One run: sends every game's pending seconds to the platform and takes off what it
// accepted. Runs never overlap: a run that starts while another is under way waits for
// it, then collects afresh, so no second is sent or taken off twice.
void report_playtime(store::Store& store);

// Starts one run as a task of its own; nobody waits for it. The store outlives it.
void playtime_report_task(store::Store& store);

}  // namespace play
