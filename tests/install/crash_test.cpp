/*
 * End-to-end tests that run the program at INSTALL_CHILD as a separate process and kill it with
 * SIGKILL at chosen moments. The moments fall in a download, a save of the records, an update and
 * an uninstall. Each test then checks that installed.json and the library folder agree. Child
 * spawns the program with its standard output on a pipe. Tests wait for its progress lines or poll
 * file sizes and folder counts to pick the moment to kill. A second run, or a freshly loaded Store
 * with the leftover cleanup, must then finish the job and leave only the expected names in the
 * library. Two further tests cover read-only build folders and a disk that fills while unpacking.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>

#include "install/install_fixture.h"
#include "install/leftovers.h"

extern char** environ;

namespace fs = std::filesystem;
using core::Json;
using install_testing::Build;
using install_testing::InstallFixture;
using testing_support::Answer;
using testing_support::read_file;
using namespace std::chrono_literals;

namespace {

// install_child with its standard output read line by line.
class Child {
 public:
  // The pipe's write end becomes the child's standard output, and its read end stays with the
  // parent as m_out.
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child must not keep the read end open.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{INSTALL_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program path comes first in argv, and the child inherits this process's environment.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent closed its copy of the write end just above, so a read returns 0 once every
    // process holding that end has closed it.
    m_out = fds[0];
  }
  // Kills and reaps the child if it is still running before the pipe is closed, so no test leaves
  // a process behind.
  ~Child() {
    kill();
    ::close(m_out);
  }

  // The next line that begins with `prefix`; nothing at the end of output. However long the
  // child takes: a hang is ctest's to end.
  std::optional<std::string> line_starting(const std::string& prefix) {
    for (;;) {
      // Whole lines already buffered are used before reading more. Lines that do not match are
      // dropped, so a later call cannot see them again.
      for (auto nl = m_buffer.find('\n'); nl != std::string::npos; nl = m_buffer.find('\n')) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        if (line.starts_with(prefix)) return line;
      }
      char buf[4096];
      ssize_t n = ::read(m_out, buf, sizeof buf);
      // A read interrupted by a signal is retried rather than treated as the end of output.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      m_buffer.append(buf, static_cast<std::size_t>(n));
    }
  }

  // False once the child has ended (it is then reaped).
  bool running() {
    if (m_pid <= 0) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Any other result means it has ended,
    // or cannot be waited on, and it is not polled again.
    if (::waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
  }

  // SIGKILL gives the child no chance to clean up, which is the crash these tests simulate. The
  // blocking waitpid then reaps it.
  void kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
};

// A file that does not exist yet counts as size 0, so callers can poll before the download starts.
std::uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

TEST(Crash, KilledMidDownloadResumesToTheSameBuild) {
  InstallFixture f;
  install_testing::make_game_folder(f.tmp / "src", 600'000);
  Build b = install_testing::pack(f.tmp / "src", "zip", f.tmp / "out");
  Answer trickle;
  // 8000-byte chunks with 5 ms between them keep the download slow enough to kill it partway
  // through.
  trickle.chunk_size = 8000;
  trickle.chunk_delay = 5ms;
  f.publish("doom", b, Json::object(), trickle);
  const std::vector<std::string> args{(f.tmp / "data").string(), f.library.string(), "doom"};
  const fs::path part = f.part("doom", b);
  {
    Child child(args);
    while (size_or_zero(part) < 100'000 && child.running()) std::this_thread::sleep_for(2ms);
    child.kill();
  }
  const std::uint64_t kept = size_or_zero(part);
  ASSERT_GE(kept, 100'000u);
  // Fewer bytes than the whole build shows the kill came mid-download, and the part file must hold
  // an exact prefix of it.
  ASSERT_LT(kept, b.bytes.size());
  EXPECT_EQ(read_file(part), b.bytes.substr(0, kept));
  EXPECT_FALSE(fs::exists(f.tmp / "data" / "installed.json"));

  // Published again without the trickle, so the resumed run finishes quickly.
  f.publish("doom", b);
  Child again(args);
  auto done = again.line_starting("install-progress {\"slug\":\"doom\",\"phase\":\"done\"");
  ASSERT_TRUE(done);
  ASSERT_TRUE(again.line_starting("end"));
  auto fetches = f.platform.requests("GET", "/files/doom.bin");
  ASSERT_EQ(fetches.size(), 2u);
  // The second request resumes with an open range that starts exactly at the kept size.
  EXPECT_EQ(fetches[1].header("range").value_or(""), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(read_file(f.library / "doom" / "data" / "padding.bin"), install_testing::pattern(600'000, 3));
  auto saved = core::parse_strict(read_file(f.tmp / "data" / "installed.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["doom"]["exe"], "bin/game.sh");
}

TEST(Crash, KilledWhileSavingLeavesCompleteRecords) {
  InstallFixture f;
  Build b = f.publish_game("doom", "tar.gz");
  // A fixed seed makes the kill delays, 20 to 99 ms, the same on every run.
  std::mt19937 rng(12345);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Child child({(f.tmp / "data").string(), f.library.string(), "doom", "save-loop"});
    // The child is killed some milliseconds after it reports it is saving, so the kill may fall
    // during a write.
    ASSERT_TRUE(child.line_starting("saving"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 80));
    child.kill();
    auto saved = core::parse_strict(read_file(f.tmp / "data" / "installed.json"));
    ASSERT_TRUE(saved) << saved.error();
    // The saved file must always be complete: all 3001 records, including doom with its build.
    EXPECT_EQ(saved->size(), 3001u);
    EXPECT_EQ((*saved)["doom"]["buildId"], b.build_id);
    std::uint64_t round_seen = (*saved)["filler-0"]["playtimeSeconds"];
    // Every record carries the same playtimeSeconds, so the file comes from a single save and
    // never mixes two rounds.
    for (const auto& [slug, r] : saved->items()) ASSERT_EQ(r["playtimeSeconds"], round_seen) << slug;
  }
}

namespace {

// 200 folders of 50 files each make 10000 files, so removing the old build takes long enough to be
// caught partway.
constexpr int k_old_folders = 200;
constexpr int k_files_each = 50;

// Folders of the old build found anywhere one level below the library, wherever the
// update has put that build.
std::string numbered(const char* prefix, int n) {
  // The number is zero-padded to three digits; for example, numbered("old-", 7) gives "old-007".
  char name[32];
  std::snprintf(name, sizeof name, "%s%03d", prefix, n);
  return name;
}

// Counts entries named old-… two levels down, in any folder directly under the library. The old
// build is found whether or not it has been moved aside.
int old_folders_left(const fs::path& library) {
  int n = 0;
  std::error_code ec;
  // The error_code overloads end the scan quietly if a folder vanishes while the update is
  // removing it.
  for (auto it = fs::directory_iterator(library, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code inner;
    for (auto jt = fs::directory_iterator(it->path(), inner); !inner && jt != fs::directory_iterator();
         jt.increment(inner))
      if (jt->path().filename().native().starts_with("old-")) ++n;
  }
  return n;
}

}  // namespace

TEST(Crash, KilledWhileAnUpdateReplacesTheOldBuildLeavesTheRecordedGameWhole) {
  InstallFixture f;
  const fs::path old_dir = f.library / "doom";
  fs::create_directories(old_dir / "bin");
  testing_support::write_file(old_dir / "bin" / "game.sh", "#!/bin/sh\necho old\n");
  for (int d = 0; d < k_old_folders; ++d) {
    const fs::path folder = old_dir / numbered("old-", d);
    fs::create_directory(folder);
    for (int i = 0; i < k_files_each; ++i) testing_support::write_file(folder / numbered("f", i), "old");
  }
  // Last, as unpacking writes it: all of this is the old build's.
  testing_support::write_file(old_dir / ".parlune", "installed by the Parlune app\n");
  store::Installed old;
  old.slug = "doom";
  old.buildId = "1111-2222-3333-4444-5555";
  old.dir = old_dir.string();
  old.exe = "bin/game.sh";
  f.store->installed.with([&](auto& m) { m["doom"] = old; });
  f.store->save_installed();

  Build b = f.publish_game("doom", "zip");
  const std::vector<std::string> args{(f.tmp / "data").string(), f.library.string(), "doom"};
  {
    Child child(args);
    // left starts at k_old_folders, so the first pass only sleeps. After that, each pass recounts
    // until the child ends.
    for (int left = k_old_folders; child.running(); left = old_folders_left(f.library)) {
      // Some but not all old folders are gone, so the kill falls in the middle of the removal.
      if (left > 0 && left < k_old_folders) break;  // the removal has begun
      std::this_thread::sleep_for(1ms);
    }
    child.kill();
  }

  // Whichever build the record names is there in full.
  auto saved = core::parse_strict(read_file(f.tmp / "data" / "installed.json"));
  ASSERT_TRUE(saved);
  const Json& r = (*saved)["doom"];
  const fs::path dir = r["dir"].get<std::string>();
  // Either way, the record points at the game's usual folder, and that folder must hold the marker
  // and the launch file.
  EXPECT_EQ(dir, old_dir);
  EXPECT_TRUE(fs::exists(dir / ".parlune"));
  EXPECT_TRUE(fs::is_regular_file(dir / r["exe"].get<std::string>()));
  // The new build must be complete with no old folders left, or the old build must be intact down
  // to the last file of every folder.
  if (r["buildId"] == b.build_id) {
    EXPECT_EQ(read_file(dir / "data" / "padding.bin"), install_testing::pattern(20'000, 3));
    EXPECT_FALSE(fs::exists(dir / "old-000"));
  } else {
    EXPECT_EQ(r["buildId"], old.buildId);
    for (int d = 0; d < k_old_folders; ++d)
      ASSERT_TRUE(fs::exists(dir / numbered("old-", d) / numbered("f", k_files_each - 1))) << d;
  }

  // The next install clears away what the cut-short update left.
  f.publish("doom", b);
  Child again(args);
  ASSERT_TRUE(again.line_starting("install-progress {\"slug\":\"doom\",\"phase\":\"done\""));
  ASSERT_TRUE(again.line_starting("end"));
  std::set<std::string> library;
  for (const auto& e : fs::directory_iterator(f.library)) library.insert(e.path().filename().native());
  // The rerun leaves only the downloads folder and the game, with no set-aside copy of the old
  // build.
  EXPECT_EQ(library, (std::set<std::string>{".parlune-downloads", "doom"}));
  EXPECT_EQ(old_folders_left(f.library), 0);
}

namespace {

// The lines "left {}" of a child's listing, up to its "end".
std::set<std::string> left_in_library(Child& child) {
  // An empty prefix matches every line. Reading stops at "end" or at the end of output.
  std::set<std::string> left;
  while (auto line = child.line_starting("")) {
    if (*line == "end") break;
    if (line->starts_with("left ")) left.insert(line->substr(5));
  }
  return left;
}

}  // namespace

// Ended while the files go: the game is either whole and recorded, or gone from the
// records with its folder set aside, and the next start clears that away.
TEST(Crash, KilledWhileUninstallingLeavesNoHalfGame) {
  InstallFixture f;
  const fs::path dir = f.library / "doom";
  fs::create_directories(dir);
  testing_support::write_file(dir / ".parlune", "installed by the Parlune app\n");
  for (int d = 0; d < k_old_folders; ++d) {
    const fs::path folder = dir / numbered("old-", d);
    fs::create_directory(folder);
    for (int i = 0; i < k_files_each; ++i) testing_support::write_file(folder / numbered("f", i), "old");
  }
  store::Installed r;
  r.slug = "doom";
  r.dir = dir.string();
  f.store->installed.with([&](auto& m) { m["doom"] = r; });
  f.store->save_installed();
  {
    Child child({(f.tmp / "data").string(), f.library.string(), "doom", "uninstall"});
    ASSERT_TRUE(child.line_starting("uninstalling"));
    // The deadline bounds the wait if the removal never visibly starts.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (int left = k_old_folders; std::chrono::steady_clock::now() < deadline; left = old_folders_left(f.library)) {
      // Kills as soon as any old folder has gone.
      if (left < k_old_folders) break;  // the removal has begun
      std::this_thread::sleep_for(1ms);
    }
    child.kill();
  }

  auto saved = core::parse_strict(read_file(f.tmp / "data" / "installed.json"));
  ASSERT_TRUE(saved);
  // If the game is still recorded, every file must be present. Otherwise its folder must be gone
  // from its place.
  if (saved->contains("doom")) {
    for (int d = 0; d < k_old_folders; ++d)
      ASSERT_TRUE(fs::exists(dir / numbered("old-", d) / numbered("f", k_files_each - 1))) << d;
  } else {
    EXPECT_FALSE(fs::exists(dir));
  }

  // The next start.
  std::shared_ptr<store::Store> next(store::Store::load(f.tmp / "data", f.library));
  // Simulates the next start: a fresh Store loads from disk, and its leftovers are settled and
  // then removed.
  install::remove_leftovers(install::settle_leftovers(*next));
  std::set<std::string> library;
  for (const auto& e : fs::directory_iterator(f.library)) library.insert(e.path().filename().native());
  // The library holds only what the records name. Nothing set aside survives.
  EXPECT_EQ(library, saved->contains("doom") ? std::set<std::string>{"doom"} : std::set<std::string>{});
}

// A build whose folders are read-only, the game folder itself among them, installed,
// updated twice and uninstalled by a user whom permissions bind.
TEST(Crash, ReadOnlyBuildsUpdateAndUninstallLeavingNothing) {
  InstallFixture f;
  const fs::path src = f.tmp / "src";
  install_testing::make_game_folder(src);
  fs::create_directories(src / "locked");
  testing_support::write_file(src / "locked" / "f", "x");
  // Later entries for a folder give it its bits: "./" and bin/ read-only, locked/ none.
  const std::string tar = install_testing::quoted(f.tmp / "build.tar");
  const std::string from = " -C " + install_testing::quoted(src);
  // Archives the whole folder, then appends entries for "./bin" and "." with mode 0555 and for
  // "./locked" with mode 0000. The later entries give these folders their final bits. gzip -n
  // leaves the name and time out of the gzip header.
  ASSERT_TRUE(install_testing::sh("tar -cf " + tar + from + " . && tar --no-recursion --mode=0555 -rf " + tar + from +
                                  " ./bin . && tar --no-recursion --mode=0000 -rf " + tar + from +
                                  " ./locked && gzip -n " + tar));
  Build b;
  b.archive = "tar.gz";
  b.launch = "bin/game.sh";
  b.bytes = read_file(f.tmp / "build.tar.gz");
  // --plain-user makes the child run bound by permissions, so read-only folders cannot simply be
  // overwritten.
  const std::vector<std::string> args{"--plain-user", (f.tmp / "data").string(), f.library.string(), "doom"};
  // The first build id installs the game and the next two update it over read-only folders.
  for (const char* build : {"0b1c2d3e-aaaa-bbbb-cccc-000000000001", "0b1c2d3e-aaaa-bbbb-cccc-000000000002",
                            "0b1c2d3e-aaaa-bbbb-cccc-000000000003"}) {
    SCOPED_TRACE(build);
    b.build_id = build;
    f.publish("doom", b);
    Child child(args);
    ASSERT_TRUE(child.line_starting("install-progress {\"slug\":\"doom\",\"phase\":\"done\""));
    EXPECT_EQ(left_in_library(child), (std::set<std::string>{".parlune-downloads", "doom"}));
    EXPECT_EQ(read_file(f.library / "doom" / ".parlune"), "installed by the Parlune app\n");
  }
  std::vector<std::string> uninstall = args;
  uninstall.push_back("uninstall");
  Child child(uninstall);
  // The uninstall must succeed despite the read-only and unreadable folders and leave only the
  // downloads folder.
  ASSERT_EQ(child.line_starting("uninstalled"), "uninstalled ok");
  EXPECT_EQ(left_in_library(child), std::set<std::string>{".parlune-downloads"});
}

// The library on a small file system: the build fits as a download, not unpacked beside it.
TEST(Crash, AFullDiskDuringUnpackingIsFreedAgain) {
  InstallFixture f;
  const fs::path src = f.tmp / "src";
  install_testing::make_game_folder(src, 1000);
  // A 3 MiB file cannot unpack into the 2 MiB tmpfs, while the compressed build, mostly zeros,
  // still fits.
  testing_support::write_file(src / "data" / "big.bin", std::string(3 << 20, '\0'));
  Build b = install_testing::pack(src, "tar.gz", f.tmp / "out");
  f.publish("doom", b);
  Child child({"--tmpfs=2097152", (f.tmp / "data").string(), f.library.string(), "doom"});
  auto first = child.line_starting("");
  ASSERT_TRUE(first);
  // The first line reports whether the child could set up its private mount; without one the test
  // cannot run.
  if (first->starts_with("no namespace")) GTEST_SKIP() << "no private mount namespace here: " << *first;
  auto error = child.line_starting("install-progress {\"slug\":\"doom\",\"phase\":\"error\"");
  ASSERT_TRUE(error);
  // The error line carries the OS text for ENOSPC.
  EXPECT_NE(error->find("No space left on device (os error 28)"), std::string::npos) << *error;
  // The unpacked files are removed, and only the downloaded part file stays for a later try.
  EXPECT_EQ(left_in_library(child),
            (std::set<std::string>{".parlune-downloads", ".parlune-downloads/doom-" + b.build_id + ".part"}));
}
