// A stand-in program for the restart: it counts its starts in a folder, records what
// it was started with, and on its first start restarts itself through the process
// facility, its "event loop" ending through a host of its own.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/host.h"
#include "core/invocation.h"
#include "updater/facility.h"
#include "updater/restart.h"

extern char** environ;

namespace {

class LoopHost : public core::Host {
 public:
  void emit(std::string_view, std::string) override {}
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> open_path(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> create_window(const core::WindowSpec&) override { return {}; }
  void close_window(const std::string&) override {}
  void request_exit(int code) override {
    std::lock_guard lock(m_mutex);
    m_exit = code;
    m_cv.notify_all();
  }
  int run() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_exit >= 0; });
    return m_exit;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_exit = -1;
};

class NoReply : public core::Reply {
  void deliver_ok(std::string) override {}
  void deliver_err(std::string text) override { std::fprintf(stderr, "restart refused: %s\n", text.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  int generation = 0;
  {
    std::ifstream in(dir + "/count");
    in >> generation;
  }
  ++generation;
  std::ofstream(dir + "/count") << generation;

  std::ofstream log(dir + "/log", std::ios::app);
  log << "start " << generation << " pid " << ::getpid() << "\n";
  for (int i = 0; i < argc; ++i) log << "arg " << generation << " [" << argv[i] << "]\n";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::sort(env.begin(), env.end());
  for (auto& e : env) log << "env " << generation << " [" << e << "]\n";
  log.flush();

  // Left open without close-on-exec: the restart must not hand it on.
  if (generation == 1) {
    int fd = ::open((dir + "/leak").c_str(), O_WRONLY | O_CREAT, 0600);
    ::dup2(fd, 100);
  } else {
    log << "inherited fd 100: " << (::fcntl(100, F_GETFD) != -1 ? "yes" : "no") << "\n";
  }

  // Changed after start: the restart must bring back what the program started with.
  ::setenv("STUB_CHANGED_LATER", "yes", 1);

  LoopHost host;
  updater::ProcessFacility process(&host);
  if (generation == 1) {
    core::Invocation inv;
    inv.command = "restart";
    inv.window = "main";
    inv.reply = std::make_shared<NoReply>();
    process.handle(inv);
  } else {
    host.request_exit(0);
  }
  int code = host.run();
  // Left in the stdio buffer: the restart must not lose it.
  std::printf("stdout of start %d\n", generation);
  log << "exit handling " << generation << "\n";
  log.flush();
  log.close();

  if (auto r = updater::restart_if_requested(); !r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 3;
  }
  return code;
}
