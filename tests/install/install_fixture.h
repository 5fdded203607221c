#pragma once
// What the install tests share: environment overrides, generated builds, and an
// install job wired to the stand-in platform and a recording shell.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "core/json.h"
#include "install/jobs.h"
#include "install/sha256_file.h"
#include "platform/platform.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace install_testing {

namespace fs = std::filesystem;
using testing_support::Event;
using testing_support::RecordingHost;

// Bytes that differ from position to position, so a misplaced byte shows, and that no
// archiver can shrink.
inline std::string pattern(std::size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 56);
  }
  return s;
}

// The digest as the platform states it, through a file like the job's own.
inline std::string sha256_hex(const std::string& bytes) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "f", bytes);
  return install::sha256_file(dir / "f").value();
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    set(value);
  }
  ~ScopedEnv() { set(m_old); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(m_name, value->c_str(), 1);
    else
      ::unsetenv(m_name);
  }
  const char* m_name;
  std::optional<std::string> m_old;
};

// Runs a shell command line; true when it exits 0.
inline bool sh(const std::string& command) {
  int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.native()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A small game folder: a launch script, a data file and some padding that makes the
// download take several chunks.
inline void make_game_folder(const fs::path& dir, std::size_t padding = 20'000) {
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "data");
  testing_support::write_file(dir / "bin" / "game.sh", "#!/bin/sh\necho game\n");
  fs::permissions(dir / "bin" / "game.sh", fs::perms(0644));
  testing_support::write_file(dir / "data" / "level.txt", "level one\n");
  testing_support::write_file(dir / "data" / "padding.bin", pattern(padding, 3));
}

struct Build {
  std::string bytes;
  std::string archive;  // "zip", "tar.gz" or anything else for a single file
  std::string file_name;
  std::string launch;
  std::string build_id = "0b1c2d3e-aaaa-bbbb-cccc-0123456789ab";
};

// The game folder packed the way the platform ships it.
inline Build pack(const fs::path& folder, const std::string& archive, const fs::path& work) {
  Build b;
  b.archive = archive;
  fs::create_directories(work);
  const fs::path out = work / ("build." + (archive.empty() ? std::string("bin") : archive));
  fs::remove(out);
  if (archive == "zip") {
    if (!sh("cd " + quoted(folder) + " && zip -qrX " + quoted(out) + " .")) throw std::runtime_error("zip failed");
    b.launch = "bin/game.sh";
  } else if (archive == "tar.gz") {
    if (!sh("tar -czf " + quoted(out) + " -C " + quoted(folder) + " .")) throw std::runtime_error("tar failed");
    b.launch = "bin/game.sh";
  } else {
    fs::copy_file(folder / "bin" / "game.sh", out);
    b.file_name = "game.sh";
  }
  b.bytes = testing_support::read_file(out);
  return b;
}

struct InstallFixture {
  testing_support::TempDir tmp;
  testing_support::Platform platform;
  RecordingHost host;
  install::Jobs jobs;
  std::shared_ptr<store::Store> store;
  fs::path library = tmp / "Games";
  ScopedEnv api{"PARLUNE_API", platform.base()};
  ScopedEnv throttle{"PARLUNE_DL_THROTTLE", std::nullopt};

  InstallFixture() { store = std::shared_ptr<store::Store>(store::Store::load(tmp / "data", library)); }
  ~InstallFixture() {
    // Jobs still running hold references to this fixture's host, store and jobs.
    wait_idle();
  }

  install::JobContext context() { return {host, *store, jobs}; }
  // Starts a job as the command does, without waiting for it.
  void start(const std::string& slug, const core::Json& meta = nullptr) { install::install(context(), slug, meta); }

  std::string manifest_path(const std::string& slug) const { return "/api/launcher/games/" + slug + "/manifest"; }

  // Serves the build under /files/{slug}.bin and its manifest; `extra` is merged into
  // the manifest (a null value removes a key).
  void publish(const std::string& slug, const Build& b, const core::Json& extra = core::Json::object(),
               testing_support::Answer file_answer = {}) {
    core::Json m = {{"url", platform.url("/files/" + slug + ".bin")},
                    {"buildId", b.build_id},
                    {"sha256", sha256_hex(b.bytes)},
                    {"fileName", b.file_name},
                    {"archive", b.archive},
                    {"sizeBytes", b.bytes.size()},
                    {"launch", b.launch},
                    {"gameId", "g-" + slug},
                    {"title", "Title of " + slug},
                    {"version", "1.2.3"}};
    for (auto& [k, v] : extra.items()) {
      if (v.is_null())
        m.erase(k);
      else
        m[k] = v;
    }
    platform.route("GET", manifest_path(slug), testing_support::Answer::json(m.dump()));
    file_answer.body = b.bytes;
    file_answer.content_type = "application/octet-stream";
    file_answer.ranges = true;
    platform.route("GET", "/files/" + slug + ".bin", file_answer);
  }

  // A generated game folder, packed as `archive` and published under `slug`.
  Build publish_game(const std::string& slug, const std::string& archive = "zip", std::size_t padding = 20'000,
                     const core::Json& extra = core::Json::object(), testing_support::Answer answer = {}) {
    make_game_folder(tmp / "src", padding);
    Build b = pack(tmp / "src", archive, tmp / "out");
    publish(slug, b, extra, std::move(answer));
    return b;
  }

  bool job_running(const std::string& slug) {
    return jobs.map.with([&](auto& map) { return map.contains(slug); });
  }
  void wait_idle() { wait_idle(jobs); }
  // Until every job task has returned: a job leaves `map` before its last event.
  static void wait_idle(install::Jobs& which) {
    if (!which.running.wait_idle(testing_support::k_hang_guard)) ADD_FAILURE() << "a job is still under way";
  }
  void request(const std::string& slug, install::JobState s) { install::request_stop(jobs, slug, s); }

  // Starts the install and waits for the job's last event and for its entry to go.
  std::string install(const std::string& slug, const core::Json& meta = nullptr) {
    std::size_t before = host.events().size();
    start(slug, meta);
    std::string last;
    host.wait_until([&](const std::vector<Event>& events) {
      for (std::size_t i = before; i < events.size(); ++i) {
        const auto& p = events[i].phase();
        if (events[i].slug() == slug && (p == "done" || p == "error" || p == "cancelled" || p == "paused")) {
          last = p;
          return true;
        }
      }
      return false;
    });
    wait_idle();
    return last;
  }
  std::optional<store::Installed> record(const std::string& slug) {
    return store->installed.with([&](auto& map) -> std::optional<store::Installed> {
      auto it = map.find(slug);
      if (it == map.end()) return std::nullopt;
      return it->second;
    });
  }
  std::string last_message(const std::string& slug) {
    auto events = host.events();
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->slug() == slug) return it->payload.value("message", "");
    return "";
  }
  fs::path part(const std::string& slug, const Build& b) const {
    return library / ".parlune-downloads" / (slug + "-" + b.build_id + ".part");
  }
};

}  // namespace install_testing
