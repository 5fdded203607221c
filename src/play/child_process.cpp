#include "play/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include <spawn.h>
#include <sys/wait.h>

#include "core/os_error.h"

extern char** environ;

namespace play {

namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

std::vector<std::string> child_environment(const ChildSpec& spec) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : spec.env) replaced = replaced || key == name;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [key, value] : spec.env) out.push_back(key + "=" + value);
  return out;
}

}  // namespace

std::expected<Child, std::string> start_child(const ChildSpec& spec) {
  std::vector<std::string> args{spec.program.native()};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  if (!spec.workdir.empty()) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.workdir.c_str())) {
      return std::unexpected(core::os_error_text(rc));
    }
  }
  // Only the three standard streams: whatever else the launcher holds open without
  // close-on-exec (its libraries open some) is none of the game's business.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3))
    return std::unexpected(core::os_error_text(rc));
  // The launcher's toolkit ignores SIGPIPE, a shell may have started the launcher with
  // SIGQUIT or SIGINT ignored, and its threads may block signals: a game starts with every
  // signal at its default and none blocked.
  sigset_t none;
  sigemptyset(&none);
  // Every bit set: sigfillset leaves out the C library's own two real-time signals, which its
  // posix_spawn then hands to the game ignored.
  sigset_t every;
  std::memset(&every, 0xff, sizeof every);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &every);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  if (int rc = posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data()))
    return std::unexpected(core::os_error_text(rc));
  return Child{pid};
}

std::optional<int> wait_child(Child child) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(child.pid, &status, 0);
    if (r == child.pid) break;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

}  // namespace play
