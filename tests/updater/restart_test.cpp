/*
 * Spawns the restart stub with a chosen argument list and a small fixed environment, with its
 * stdout sent to a file, and waits for it under the hang guard. It then reads the stub's log,
 * start counter and stdout file. These show that the restart re-executed the same process after
 * its exit handling ran, with the original arguments and environment, without the descriptor left
 * open, and without losing buffered output.
 */
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/hang_guard.h"
#include "support/temp_dir.h"

extern char** environ;

namespace updater {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

// Lines of the stub's log that belong to one start, without the start number.
std::vector<std::string> lines_of(const std::string& log, const std::string& kind, int generation) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  // The trailing blank in the prefix keeps generation 1 from matching lines of generation 12.
  // Example: kind "arg" and generation 2 give prefix "arg 2 ", so "arg 2 [two words]" yields "[two
  // words]".
  const std::string prefix = kind + " " + std::to_string(generation) + " ";
  while (std::getline(in, line))
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
  return out;
}

TEST(Restart, ReExecutesTheProgramWithItsArgumentsAndEnvironment) {
  TempDir dir;
  // A quoted blank, an empty argument and a non-ASCII byte sequence must each come back unchanged
  // after the re-exec.
  std::vector<std::string> args{RESTART_STUB, dir.path().string(), "two words", "", "--flag=ü"};
  std::vector<std::string> env{"STUB_MARK=restart test", "PATH=/usr/bin:/bin", "EMPTY="};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Into a file, so the output is block-buffered.
  const auto out = (dir / "stdout").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Because fd 1 is a file, the stub's printf stays in its stdio buffer when the restart runs, and
  // "stdout of start 1" reaches the file only if that buffer is flushed first.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, RESTART_STUB, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + testing_support::k_hang_guard;
  // Polling with WNOHANG instead of a blocking wait lets a stub that never ends be killed and
  // reaped before the test fails.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the stub did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  auto log = read_file(dir / "log");
  // A count of 2 means exactly one restart, because the second start asks for exit directly.
  EXPECT_EQ(read_file(dir / "count"), "2");
  // The same process, started again after its exit handling ran.
  EXPECT_EQ(lines_of(log, "start", 1), lines_of(log, "start", 2));
  // Each start line holds only "pid N", so equal lines for both starts prove the pid did not
  // change across the restart.
  EXPECT_EQ(lines_of(log, "start", 1), std::vector<std::string>{"pid " + std::to_string(pid)});
  auto first_exit = log.find("exit handling 1");
  auto second_start = log.find("start 2 ");
  ASSERT_NE(first_exit, std::string::npos);
  EXPECT_LT(first_exit, second_start);
  EXPECT_NE(log.find("exit handling 2"), std::string::npos);
  // Start 1 duplicated a descriptor onto 100 without close-on-exec, so "no" here means the restart
  // closed it before re-executing.
  EXPECT_NE(log.find("inherited fd 100: no"), std::string::npos);
  EXPECT_EQ(read_file(dir / "stdout"), "stdout of start 1\nstdout of start 2\n");

  std::vector<std::string> expected_args;
  for (auto& a : args) expected_args.push_back("[" + a + "]");
  EXPECT_EQ(lines_of(log, "arg", 1), expected_args);
  EXPECT_EQ(lines_of(log, "arg", 2), expected_args);
  // The log is sorted and must hold exactly these three entries, so STUB_CHANGED_LATER, which the
  // stub sets after starting, must be absent in start 2 as well.
  std::vector<std::string> expected_env{"[EMPTY=]", "[PATH=/usr/bin:/bin]", "[STUB_MARK=restart test]"};
  EXPECT_EQ(lines_of(log, "env", 1), expected_env);
  EXPECT_EQ(lines_of(log, "env", 2), expected_env);
}

}  // namespace
}  // namespace updater
