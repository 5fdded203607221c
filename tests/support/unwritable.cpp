/*
 * Runs a test once per Unwritable kind in a child process with a private mount namespace, where
 * UnwritableFolder can mount a tiny tmpfs or a read-only bind mount that refuses writes even to
 * root. unwritable_run picks the role from the environment variable: when it is absent, the
 * current test is rerun through rerun for each kind and the child's exit code is checked; when it
 * is present, the kind is returned. In the child the test builds an UnwritableFolder, fills it,
 * then calls seal before expecting writes to fail.
 */
#include "support/unwritable.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/unique_fd.h"

extern char** environ;

namespace testing_support {

namespace {

constexpr const char* k_variable = "PARLUNE_TEST_UNWRITABLE";
// The exit code a child uses when it cannot get a mount namespace; the parent turns it into a skip
// rather than a failure.
constexpr int k_no_namespace = 77;

void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The test once more, alone, in a child whose mounts are its own.
int rerun(Unwritable kind) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string self = "/proc/self/exe";
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  std::string marker = std::string(k_variable) + "=" + to_string(kind);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(marker.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    // Making / recursively private keeps the mounts the rerun test makes from propagating back
    // into the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(k_no_namespace);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status, or 128 plus the signal number when the child was killed: SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void rerun_each_kind() {
  for (Unwritable kind : k_unwritable_kinds) {
    int code = rerun(kind);
    // The skip returns from this loop, so the remaining kinds are not tried.
    if (code == k_no_namespace) GTEST_SKIP() << "no private mount namespace to be had (needs root)";
    EXPECT_EQ(code, 0) << "the test failed with the folder " << to_string(kind);
  }
}

}  // namespace

std::string to_string(Unwritable kind) { return kind == Unwritable::full ? "full" : "read-only"; }

std::string write_error_text(Unwritable kind) {
  return kind == Unwritable::full ? "No space left on device (os error 28)" : "Read-only file system (os error 30)";
}

std::optional<Unwritable> unwritable_run() {
  const char* v = std::getenv(k_variable);
  if (!v) {
    rerun_each_kind();
    return std::nullopt;
  }
  return std::string(v) == "full" ? Unwritable::full : Unwritable::read_only;
}

UnwritableFolder::UnwritableFolder(std::filesystem::path dir, Unwritable kind) : m_dir(std::move(dir)), m_kind(kind) {
  std::filesystem::create_directories(m_dir);
  if (m_kind == Unwritable::full) {
    // The tmpfs goes on before the test writes its files, so they land in the 64 KiB space that
    // seal later fills.
    if (::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) fail("mount tmpfs");
    m_mounted = true;
  }
}

UnwritableFolder::~UnwritableFolder() {
  // MNT_DETACH unmounts lazily, so it succeeds even while files there are still open.
  if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
}

void UnwritableFolder::seal() {
  if (m_kind == Unwritable::full) {
    core::UniqueFd filler(::open((m_dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!filler) fail("create the filler");
    static const char block[4096] = {};
    while (::write(filler.get(), block, sizeof block) > 0) {
    }
    if (errno != ENOSPC) fail("fill the tmpfs");
    return;
  }
  // A read-only remount applies to one mount, so the folder is first bind-mounted onto itself to
  // have a mount of its own.
  if (::mount(m_dir.c_str(), m_dir.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("bind mount");
  m_mounted = true;
  if (::mount(nullptr, m_dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    fail("remount read-only");
}

}  // namespace testing_support
