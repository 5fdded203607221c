/*
 * Records how the process was launched and later replaces the process image with that same launch.
 * capture_launch fills the global Launch once; request_restart sets a flag and asks the host to
 * exit, and restart_if_requested then calls reexec, which marks inherited descriptors
 * close-on-exec, puts signal dispositions and mask back, and calls execve with the recorded file,
 * arguments and environment.
 */
#include "updater/restart.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/os_error.h"
#include "updater/updater.h"

namespace updater {
namespace {

struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  sigset_t mask;
  // Indexed by signal number from 1 to NSIG-1; index 0 is unused.
  std::vector<bool> ignored;  // by signal number
};

std::once_flag g_once;
Launch g_launch;
std::atomic<bool> g_requested{false};

// The kernel keeps the exec-time argument and environment blocks; they do not follow
// later setenv calls.
std::vector<std::string> read_nul_list(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, giving an empty list.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // A final entry without a trailing NUL is still kept.
    out.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return out;
}

void capture() {
  // The path, not the open file: once an install renames the new file over it, reexec starts the
  // new program.
  g_launch.program = running_program().string();
  g_launch.args = read_nul_list("/proc/self/cmdline");
  g_launch.env = read_nul_list("/proc/self/environ");
  sigemptyset(&g_launch.mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &g_launch.mask);
  g_launch.ignored.assign(NSIG, false);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa{};
    // Only whether a signal is ignored is kept, since exec resets caught handlers anyway.
    if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) g_launch.ignored[sig] = true;
  }
}

// Ignored signals and the mask survive exec; put them back as the program found them.
void restore_signals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    // Their disposition cannot be changed, so they are skipped.
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction sa{};
    if (sigaction(sig, nullptr, &sa) != 0) continue;
    bool now_ignored = sa.sa_handler == SIG_IGN;
    if (now_ignored != g_launch.ignored[sig]) ::signal(sig, g_launch.ignored[sig] ? SIG_IGN : SIG_DFL);
  }
  pthread_sigmask(SIG_SETMASK, &g_launch.mask, nullptr);
}

// Descriptors the program opened without close-on-exec must not leak into the new one.
void close_on_exec_all() {
  // Marks every descriptor from 3 upward close-on-exec without closing any, so stdin, stdout and
  // stderr pass to the new program.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11.
  std::error_code ec;
  std::vector<int> fds;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A non-numeric name reads as 0 and is dropped by the fd > 2 test.
    int fd = std::atoi(it->path().filename().c_str());
    if (fd > 2) fds.push_back(fd);
  }
  for (int fd : fds) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

void capture_launch() { std::call_once(g_once, capture); }

void request_restart(core::Host& host) {
  // The flag is set before the exit request so the code after the event loop already sees it.
  g_requested.store(true);
  host.request_exit(0);
}

bool restart_requested() { return g_requested.load(); }

std::expected<void, std::string> restart_if_requested() {
  if (!restart_requested()) return {};
  return std::unexpected(reexec());
}

std::string reexec() {
  capture_launch();
  // Empty when /proc could not be read; exec is not attempted without a file or argv[0].
  if (g_launch.program.empty() || g_launch.args.empty())
    return "cannot restart: the program's file or arguments are unknown";
  std::vector<char*> argv, envp;
  // These pointers point into g_launch's strings, which live for the whole process.
  for (auto& a : g_launch.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : g_launch.env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Buffered output would be lost with the old process image.
  std::fflush(nullptr);
  close_on_exec_all();
  restore_signals();
  ::execve(g_launch.program.c_str(), argv.data(), envp.data());
  return "cannot restart " + g_launch.program + ": " + core::os_error_text(errno);
}

}  // namespace updater
