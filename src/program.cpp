// The program proper, loaded by the entry in main.cpp once the single-instance name is ours.
#include "app/run.h"

extern "C" __attribute__((visibility("default"))) void parlune_program_run(int argc, char** argv) {
  app::run(argc, argv);
}
