#pragma once

namespace app {

// Assembles the program from the window shell, the shared states and the hooks, and
// hands the main thread to the event loop. Ends the process with the loop's exit code,
// or at a fatal fault. The arguments go to the shell only (see run.cpp).
[[noreturn]] void run(int argc, char** argv);

}  // namespace app
