/* Nebula Drift, demo build: a tiny real Linux game for the development platform. It
 * draws a lap counter on its terminal (or nowhere, when started without one), opens no
 * window and no file, and ends after thirty laps or at the first SIGINT or SIGTERM. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static volatile sig_atomic_t stop;

static void on_signal(int sig) {
  (void)sig;
  stop = 1;
}

int main(int argc, char** argv) {
  const char* name = getenv("PARLUNE_USERNAME");
  int signed_in = 0;
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--parlune-token=", 16) == 0) signed_in = 1;
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  printf("Nebula Drift (demo build) - pilot %s, %s\n", name && *name ? name : "unknown",
         signed_in ? "signed in" : "playing offline");
  fflush(stdout);
  for (int lap = 1; lap <= 30 && !stop; ++lap) {
    struct timespec second = {1, 0};
    nanosleep(&second, NULL);
    if (stop) break;
    printf("lap %d: %.*s*\n", lap, lap % 20, "....................");
    fflush(stdout);
  }
  printf("race over\n");
  return 0;
}
