// The folder opener hands its path to the desktop's opener program (a stand-in on PATH
// here) exactly as given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/unique_fd.h"
#include "shell/shell.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Everything one writer puts into the FIFO, up to its close; empty when none comes in time.
std::string read_fifo(int fd) {
  std::string text;
  char buf[512];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return {};
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return text;  // the writer closed
    text.append(buf, static_cast<std::size_t>(n));
  }
}

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "bin");
    ASSERT_EQ(::mkfifo((tmp / "seen").c_str(), 0600), 0);
    testing_support::write_file(tmp / "bin/xdg-open",
                                "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + (tmp / "seen").native() + "'\n");
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    if (const char* p = std::getenv("PATH")) old_path = p;
    setenv("PATH", ((tmp / "bin").native() + ":" + old_path).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

  testing_support::TempDir tmp;
  std::string old_path;
};

TEST_F(Opener, HandsThePathOverUnchangedWhetherOrNotItExists) {
  fs::create_directories(tmp / "there");
  for (const std::string& path :
       {(tmp / "there").native(), (tmp / "not/there/yet").native(), std::string("relative/games"),
        (tmp / "there").native() + "/", std::string("Hry s mezerou/čeština")}) {
    SCOPED_TRACE(path);
    // Opened before the call, without waiting for a writer, so no write can be missed.
    core::UniqueFd fd(::open((tmp / "seen").c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(fd);
    auto opened = shell::Shell::open_path(path);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(read_fifo(fd.get()), "1|" + path + "|");
  }
  // The opener is nobody's child here: nothing is left to reap, no zombie stays behind.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Opener, NoOpenerProgramIsAFailureWithAText) {
  setenv("PATH", (tmp / "nothing-here").c_str(), 1);
  auto opened = shell::Shell::open_path(tmp.path());
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
