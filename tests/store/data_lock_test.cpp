// The data folder's owner against real processes: each side of the hand-over is a process
// of its own, as two starts of the program are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>

#include <sys/stat.h>

#include "core/unique_fd.h"
#include "store/data_lock.h"
#include "support/temp_dir.h"
#include "support/unwritable.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

namespace {

struct Pipe {
  core::UniqueFd read, write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

void say(int fd, const std::string& word) { (void)!::write(fd, (word + "\n").data(), word.size() + 1); }

// The next line a child wrote; "" once it closed its end.
std::string hear(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// In a child: every descriptor but these goes, so that a pipe's far end closes when the
// test closes it, not when every child has.
void keep_only(std::initializer_list<int> fds) {
  for (int fd = 3; fd < 1024; ++fd)
    if (std::find(fds.begin(), fds.end(), fd) == fds.end()) ::close(fd);
}

struct Child {
  pid_t pid = -1;
  int wait() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A process that takes the folder and says "held", then keeps it until `release` closes.
Child holder(const fs::path& dir, int report, int release) {
  Child c{::fork()};
  if (c.pid == 0) {
    keep_only({report, release});
    auto lock = store::lock_data_folder(dir, 0ms);
    say(report, lock && lock->fd ? "held" : "refused");
    char b;
    while (::read(release, &b, 1) > 0) {
    }
    ::_exit(0);
  }
  return c;
}

// A later start: says "waiting" when it has to, then "owned" or the refusal.
Child later_start(const fs::path& dir, int report, std::chrono::milliseconds bound) {
  Child c{::fork()};
  if (c.pid == 0) {
    keep_only({report});
    auto lock = store::lock_data_folder(dir, bound, [&] { say(report, "waiting"); });
    say(report, lock ? (lock->fd ? "owned" : "no lock") : lock.error());
    ::_exit(0);
  }
  return c;
}

}  // namespace

TEST(DataLock, ALaterStartWaitsForTheQuittingOwnerThenTakesOver) {
  TempDir tmp;
  const fs::path dir = tmp / "data";
  Pipe first, release, second;
  Child a = holder(dir, first.write.get(), release.read.get());
  ASSERT_EQ(hear(first.read.get()), "held");

  // Long enough for any machine: the owner lets go when the test says so, not by a clock.
  Child b = later_start(dir, second.write.get(), 600s);
  EXPECT_EQ(hear(second.read.get()), "waiting");
  release.write.reset();
  EXPECT_EQ(hear(second.read.get()), "owned");
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
}

TEST(DataLock, AnOwnerThatStaysRefusesTheLaterStartWithAClearMessage) {
  TempDir tmp;
  const fs::path dir = tmp / "data";
  Pipe first, release, second;
  Child a = holder(dir, first.write.get(), release.read.get());
  ASSERT_EQ(hear(first.read.get()), "held");

  Child b = later_start(dir, second.write.get(), 50ms);
  EXPECT_EQ(hear(second.read.get()), "waiting");
  EXPECT_EQ(hear(second.read.get()),
            "Another Parlune is using the data folder " + dir.string() + "; quit it and start again.");
  EXPECT_EQ(b.wait(), 0);
  release.write.reset();
  EXPECT_EQ(a.wait(), 0);
}

TEST(DataLock, AProgramStartedByTheOwnerDoesNotKeepTheFolder) {
  TempDir tmp;
  const fs::path dir = tmp / "data";
  Pipe report;
  // The owner starts a program that outlives it, as a game outlives a launcher that quit.
  Child a{::fork()};
  if (a.pid == 0) {
    keep_only({report.write.get()});
    auto lock = store::lock_data_folder(dir, 0ms);
    pid_t game = ::fork();
    if (game == 0) {
      ::dup2(report.write.get(), 1);  // "started" once the program runs: its exec is over
      ::execl("/bin/sh", "sh", "-c", "echo started; exec sleep 600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    say(report.write.get(), std::to_string(game));
    ::_exit(lock && lock->fd ? 0 : 1);
  }
  pid_t game = -1;
  bool started = false;
  for (int i = 0; i < 2; ++i) {
    std::string line = hear(report.read.get());
    if (line == "started")
      started = true;
    else
      game = std::stoi(line);
  }
  EXPECT_EQ(a.wait(), 0);
  ASSERT_TRUE(started);

  auto lock = store::lock_data_folder(dir, 0ms);
  ::kill(game, SIGKILL);
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_TRUE(lock->fd);
}

TEST(DataLock, ALockFileThatCannotBeHadEndsTheStartNamingTheFileAndWhy) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a symbolic link", [&](const fs::path& file) { fs::create_symlink(tmp / "elsewhere", file); },
       "it is a symbolic link"},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }, "Is a directory (os error 21)"},
      {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp / c.name;
    fs::create_directories(dir);
    const fs::path file = dir / "parlune.lock";
    c.make(file);
    auto lock = store::lock_data_folder(dir, 0ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), "Cannot lock the data folder with " + file.string() + ": " + c.reason);
  }
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
}

TEST(DataLock, AReadOnlyFolderRunsOnAndSaysSoUnlessItHoldsALockFile) {
  auto kind = testing_support::unwritable_run();
  if (!kind) return;
  if (*kind != testing_support::Unwritable::read_only) return;
  TempDir tmp;
  {
    testing_support::UnwritableFolder data(tmp / "data", *kind);
    data.seal();
    auto lock = store::lock_data_folder(tmp / "data", 0ms);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_FALSE(lock->fd);
    EXPECT_EQ(lock->unprotected, "the data folder " + (tmp / "data").string() +
                                     " is read-only (Read-only file system (os error 30)): nothing can be saved, "
                                     "and it is not locked against a second Parlune");
  }
  {
    // The lock file of an earlier run still locks the folder.
    testing_support::UnwritableFolder data(tmp / "kept", *kind);
    {
      auto earlier = store::lock_data_folder(tmp / "kept", 0ms);
    }
    data.seal();
    auto lock = store::lock_data_folder(tmp / "kept", 0ms);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(lock->fd);
    EXPECT_EQ(lock->unprotected, "");
  }
}
