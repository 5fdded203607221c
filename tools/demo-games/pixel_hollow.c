/* Pixel Hollow, demo build: a single-file Linux game that prints one line and ends. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char* name = getenv("PARLUNE_USERNAME");
  printf("Pixel Hollow (demo build) - %s fell one pixel deeper.\n", name && *name ? name : "someone");
  return 0;
}
