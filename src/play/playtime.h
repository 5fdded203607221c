#pragma once
#include "core/in_flight.h"
#include "store/store.h"

namespace play {

// One run: sends every game's pending seconds to the platform and takes off what it
// accepted, saving as each answer arrives, so that a run cut off later never sends accepted
// seconds again. Runs never overlap: a run that starts while another is under way waits for
// it, then collects afresh, so no second is sent or taken off twice.
void report_playtime(store::Store& store);

// Starts one run as a task of its own, held in `awaited` until it ends so that the exit can
// wait for it; nobody else waits for it. The store and `awaited` outlive it.
void playtime_report_task(store::Store& store, core::InFlight& awaited);

}  // namespace play
