// The install path as programs, so bench/install.sh can time them as whole processes
// beside curl, sha256sum and bsdtar.
//
//   install_bench serve BUILD.zip SHA256 PORT_FILE
//       the stand-in platform on 127.0.0.1 with the game "bench": its manifest and the
//       build at /files/bench.zip (Range supported); runs until SIGINT or SIGTERM
//   install_bench install API_BASE DATA_DIR LIBRARY_DIR
//       one whole install of "bench" (manifest, download, digest, extraction, record)
//   install_bench download URL PART
//       the download step alone, into PART
//
// install and download print "seconds=… rss_growth_mib=… peak_rss_mib=…" on success:
// the resident memory sampled every 5 ms against its value before the work began.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "install/download_build.h"
#include "install/jobs.h"
#include "platform/platform.h"

namespace {

// Reads /proc/self/statm, whose second field is the resident page count, and turns pages into MiB
// with the system page size. For example, 25600 resident pages of 4096 bytes give 25600 * 4096 /
// 1048576 = 100.0 MiB. If the file cannot be read, both counts stay 0 and the result is 0.
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Samples the resident memory while it lives.
class RssWatch {
 public:
  // m_base is declared before m_peak, so it is initialised first and m_peak can start from it;
  // growth therefore never goes below zero. The base is taken before the sampling thread exists.
  // The thread then polls every 5 ms until m_stop is set, so it sees only the peaks present at
  // those samples.
  RssWatch() : m_base(resident_mib()), m_peak(m_base) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        double now = resident_mib();
        if (now > m_peak) m_peak = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  // The destructor stops the watch too, so the thread is joined even when report() never ran. A
  // second stop() is harmless because joinable() is false after the first join.
  ~RssWatch() { stop(); }
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // These give final values only after stop(); before that they report the peak sampled so far.
  double growth() const { return m_peak - m_base; }
  double peak() const { return m_peak; }

 private:
  double m_base;
  std::atomic<double> m_peak;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Shows nothing and only records things from the event payloads: the times the verifying,
// extracting and done phases arrive, and the text of an error event. Phases are found by substring
// search in the JSON text. The window and open calls succeed without doing anything.
class QuietHost : public core::Host {
 public:
  void emit(std::string_view, std::string payload) override {
    auto now = std::chrono::steady_clock::now();
    // Each time stamp is overwritten by every matching event, so it holds the arrival of the last
    // such event.
    if (payload.find("\"phase\":\"verifying\"") != std::string::npos) verifying = now;
    if (payload.find("\"phase\":\"extracting\"") != std::string::npos) extracting = now;
    if (payload.find("\"phase\":\"done\"") != std::string::npos) {
      finished = now;
      done = true;
    }
    if (payload.find("\"phase\":\"error\"") != std::string::npos) {
      std::lock_guard lock(m_mutex);
      error = payload;
    }
  }
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> open_path(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> create_window(const core::WindowSpec&) override { return {}; }
  void close_window(const std::string&) override {}
  void request_exit(int) override {}

  // Atomic so that it can be read by a thread other than the one that calls emit.
  std::atomic<bool> done{false};
  std::string error;
  // When each phase began, as the events tell.
  std::chrono::steady_clock::time_point verifying, extracting, finished;

 private:
  std::mutex m_mutex;
};

// The elapsed time is taken before stop(), so joining the sampling thread is not timed. stop()
// comes before growth() and peak() are read, so those values are final.
void report(std::chrono::steady_clock::time_point began, RssWatch& rss) {
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  rss.stop();
  std::printf("seconds=%.3f rss_growth_mib=%.1f peak_rss_mib=%.1f\n", secs, rss.growth(), rss.peak());
}

// SIGINT and SIGTERM are blocked before the platform is built, so any threads it starts inherit
// the mask. The signals then reach only the sigwait below, which lets platform.stop() run in order
// instead of the process being killed.
int serve(const std::string& build, const std::string& sha, const std::string& port_file) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  testing_support::Platform platform;
  std::error_code ec;
  // The error_code overload turns a missing or unreadable build into exit code 1 instead of an
  // exception.
  auto size = std::filesystem::file_size(build, ec);
  if (ec) {
    std::fprintf(stderr, "cannot read %s\n", build.c_str());
    return 1;
  }
  // The manifest sends the download to this same server's /files/bench.zip and carries the digest
  // given on the command line. The install is therefore checked against what the caller passed in.
  core::Json manifest = {{"url", platform.url("/files/bench.zip")},
                         {"buildId", "00000000-0000-0000-0000-000000000001"},
                         {"sha256", sha},
                         {"fileName", "bench.zip"},
                         {"archive", "zip"},
                         {"sizeBytes", size},
                         {"launch", ""},
                         {"gameId", "game-bench"},
                         {"title", "Bench"},
                         {"version", "1.0.0"}};
  platform.route("GET", "/api/launcher/games/bench/manifest", testing_support::Answer::json(manifest.dump()));
  auto file = testing_support::Answer::from_file(build);
  // With ranges on, a resumed download can ask for a byte range. The file is served in pieces of 1
  // << 20 = 1048576 bytes.
  file.ranges = true;
  file.chunk_size = 1 << 20;
  platform.route("GET", "/files/bench.zip", file);
  // The port is written to a .tmp file and then renamed, so a script polling PORT_FILE never reads
  // a half-written number. The rename comes after both routes are set, so the file's appearance
  // means the server answers.
  std::ofstream(port_file + ".tmp") << platform.port() << "\n";
  std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  int sig = 0;
  sigwait(&signals, &sig);
  platform.stop();
  return 0;
}

// Points the API base at the given server through the environment before any request is made. It
// then loads the store and starts the install, and polls every 2 ms until the jobs map is empty,
// which it takes as the end of the install's work.
int install_once(const std::string& api, const std::string& data, const std::string& library) {
  ::setenv("PARLUNE_API", api.c_str(), 1);
  QuietHost host;
  install::Jobs jobs;
  std::shared_ptr<store::Store> store(store::Store::load(data, library));

  // The watch and the clock start after the store is loaded, so loading is not part of the
  // measurement.
  RssWatch rss;
  auto began = std::chrono::steady_clock::now();
  install::install({host, *store, jobs}, "bench", nullptr);
  // The loop always waits 2 ms once before it first looks at the jobs map.
  do std::this_thread::sleep_for(std::chrono::milliseconds(2));
  while (!jobs.map.with([](auto& map) { return map.empty(); }));
  // Success means the done event arrived. An empty jobs map without that event counts as a
  // failure, reported with the last error payload.
  if (!host.done) {
    std::fprintf(stderr, "install failed: %s\n", host.error.c_str());
    return 1;
  }
  report(began, rss);
  // Each phase is timed between its event stamps. For example, verifying at 1.2 s, extracting at
  // 1.5 s and done at 2.0 s give download=1.200 verify=0.300 extract=0.500.
  auto secs = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  std::printf("phases: download=%.3f verify=%.3f extract=%.3f\n", secs(began, host.verifying),
              secs(host.verifying, host.extracting), secs(host.extracting, host.finished));
  return 0;
}

// Runs the download step alone into PART, starting from 0 received bytes, with a fresh JobCtl. An
// error holding text is printed as is; any other error is printed as "stopped".
int download_once(const std::string& url, const std::string& part) {
  QuietHost host;
  install::JobCtl ctl;
  std::uint64_t received = 0;
  RssWatch rss;
  auto began = std::chrono::steady_clock::now();
  auto out = install::download_build(host, "bench", url, part, received, 0, ctl);
  if (!out) {
    const auto* text = std::get_if<std::string>(&out.error());
    std::fprintf(stderr, "download failed: %s\n", text ? text->c_str() : "stopped");
    return 1;
  }
  report(began, rss);
  return 0;
}

}  // namespace

// Dispatches on the first argument and the exact argument count. Any other shape prints the usage
// and returns 2, which is kept apart from the failure code 1.
int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "serve" && argc == 5) return serve(argv[2], argv[3], argv[4]);
  if (cmd == "install" && argc == 5) return install_once(argv[2], argv[3], argv[4]);
  if (cmd == "download" && argc == 4) return download_once(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: install_bench serve BUILD.zip SHA256 PORT_FILE | install API_BASE DATA_DIR LIBRARY_DIR | "
               "download URL PART\n");
  return 2;
}
