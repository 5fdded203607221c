#include <cstdio>

int main() {
  std::fputs("parlune: the window is not built yet\n", stderr);
  return 1;
}
