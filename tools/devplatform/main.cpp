// The stand-in platform as a program: `make run` points the launcher at it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "demo.h"

namespace {

void usage() {
  std::fputs(
      "usage: parlune-devplatform [--port N] [--games DIR]... [--polls N] [--port-file FILE]\n"
      "  --port N         listen on 127.0.0.1:N (default: a free port)\n"
      "  --games DIR      a folder of game folders with manifests and builds (see demo.h)\n"
      "  --polls N        token polls answered \"authorization_pending\" before sign-in completes (default 2)\n"
      "  --port-file FILE write the port there once listening\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string port_file;
  devplatform::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as this option's value and advances i past it; if none is left, it
    // prints the usage and exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    // atoi yields 0 for text that is not a number, so a bad --port value falls back to a free
    // port.
    if (arg == "--port")
      port = std::atoi(value().c_str());
    else if (arg == "--games")
      options.game_dirs.emplace_back(value());
    else if (arg == "--polls")
      options.polls_before_confirm = std::atoi(value().c_str());
    else if (arg == "--port-file")
      port_file = value();
    else {
      usage();
      return 2;
    }
  }

  // Wait for the end signal on this thread only; the server's threads never see it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // This must come before the platform is constructed, because threads it starts inherit the
  // blocked mask at creation.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    testing_support::Platform platform(port);
    devplatform::install(platform, options);
    if (!port_file.empty()) {
      // Writing to a temporary file and renaming it means a process polling for the port file
      // never reads a half-written number.
      std::ofstream(port_file + ".tmp") << platform.port() << "\n";
      std::rename((port_file + ".tmp").c_str(), port_file.c_str());
    }
    std::printf("devplatform listening on %s\n", platform.base().c_str());
    std::fflush(stdout);
    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives, then stops the server before returning 0.
    sigwait(&signals, &sig);
    platform.stop();
  } catch (const std::exception& ex) {
    // Errors from startup or install end with status 1, apart from status 2 for usage errors.
    std::fprintf(stderr, "devplatform: %s\n", ex.what());
    return 1;
  }
  return 0;
}
