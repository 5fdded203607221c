// Times whole processes: spawn_bench N COMMAND [ARGS...] starts COMMAND N times, one after
// the other, each from exec to its exit, and prints "median=… mean=… min=…" in seconds.
// Fails when any run does not exit with 0, so a timing is only ever of the path asked for.
// The runs' output goes to /dev/null: printing is no part of what is timed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: spawn_bench N COMMAND [ARGS...]\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  if (runs <= 0) {
    std::fprintf(stderr, "spawn_bench: N must be positive\n");
    return 2;
  }
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[2], &quiet, nullptr, argv + 2, environ) != 0) {
      std::perror("spawn_bench: spawn");
      return 1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
      std::perror("spawn_bench: wait");
      return 1;
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "spawn_bench: run %d of %s ended with status %d\n", i + 1, argv[2], status);
      return 1;
    }
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  double median =
      sorted.size() % 2 ? sorted[sorted.size() / 2] : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
  std::printf("median=%.4f mean=%.4f min=%.4f\n", median, mean, sorted.front());
  return 0;
}
