// A launcher stand-in for the crash tests: runs one install job, or one uninstall, in
// this process and prints every event as a line, so that the test can kill it at a
// chosen moment.
//
//   install_child [--plain-user] [--tmpfs=BYTES] DATA_DIR LIBRARY_DIR SLUG [save-loop|uninstall]
//
// --plain-user: permission checks apply as to any user, also to root.
// --tmpfs=BYTES: the library folder is a tmpfs of that size, in a mount namespace of
// this process's own; "no namespace: {}" and exit status 3 when none can be made.
// With save-loop it then rewrites installed.json without pause, holding many records,
// after printing "saving". With uninstall it prints "uninstalling", uninstalls the slug
// and prints "uninstalled" and the outcome. Last, "left {}" for each entry of the library
// folder and of its downloads folder, then "end".
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

#include "install/jobs.h"
#include "install/plain_user.h"
#include "install/uninstall.h"

namespace {

class PrintingHost : public core::Host {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(m_mutex);
    std::cout << event << " " << payload << std::endl;
  }
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> open_path(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> create_window(const core::WindowSpec&) override { return {}; }
  void close_window(const std::string&) override {}
  void request_exit(int) override {}

 private:
  std::mutex m_mutex;
};

// Before any thread exists: the namespace and the capabilities are the process's then.
bool mount_tmpfs(const std::filesystem::path& at, const std::string& bytes) {
  std::filesystem::create_directories(at);
  const std::string options = "size=" + bytes;
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    std::cout << "no namespace: " << std::strerror(errno) << std::endl;
    return false;
  }
  return true;
}

void print_left(const std::filesystem::path& library) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& dir : {library, library / ".parlune-downloads"})
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
      names.push_back(it->path().lexically_relative(library).string());
  std::sort(names.begin(), names.end());
  for (const auto& name : names) std::cout << "left " << name << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool plain_user = false;
  std::string tmpfs;
  while (!args.empty() && args.front().starts_with("--")) {
    if (args.front() == "--plain-user") plain_user = true;
    if (args.front().starts_with("--tmpfs=")) tmpfs = args.front().substr(8);
    args.erase(args.begin());
  }
  if (args.size() < 3) {
    std::cerr << "usage: install_child [--plain-user] [--tmpfs=BYTES] DATA_DIR LIBRARY_DIR SLUG "
                 "[save-loop|uninstall]\n";
    return 2;
  }
  const std::filesystem::path library = args[1];
  if (!tmpfs.empty() && !mount_tmpfs(library, tmpfs)) return 3;
  if (plain_user && !install_testing::drop_permission_override(true)) {
    std::cerr << "cannot give up the override capabilities\n";
    return 2;
  }
  const std::string mode = args.size() > 3 ? args[3] : "";
  PrintingHost host;
  install::Jobs jobs;
  std::shared_ptr<store::Store> store(store::Store::load(args[0], library));
  const std::string slug = args[2];

  if (mode == "uninstall") {
    std::cout << "uninstalling" << std::endl;
    auto outcome = install::uninstall(*store, [](const std::string&) { return false; }, slug);
    std::cout << "uninstalled " << (outcome ? std::string("ok") : outcome.error()) << std::endl;
    print_left(library);
    std::cout << "end" << std::endl;
    return 0;
  }

  install::install({host, *store, jobs}, slug, nullptr);
  // Until the job's task has returned, its last event included: a hang is the test's to end.
  while (!jobs.running.wait_idle(std::chrono::hours(1))) {
  }

  if (mode == "save-loop") {
    store->installed.with([](store::InstalledMap& map) {
      for (int i = 0; i < 3000; ++i) {
        store::Installed r;
        r.slug = "filler-" + std::to_string(i);
        r.title = std::string(200, 'x');
        map[r.slug] = r;
      }
      for (auto& [k, r] : map) r.playtimeSeconds = 0;  // an earlier round's counters
    });
    // The test reads the file as soon as it sees "saving": it must already hold every record.
    store->save_installed();
    std::cout << "saving" << std::endl;
    for (std::uint64_t round = 1;; ++round) {
      store->installed.with([&](store::InstalledMap& map) {
        for (auto& [k, r] : map) r.playtimeSeconds = round;
      });
      store->save_installed();
    }
  }
  print_left(library);
  std::cout << "end" << std::endl;
  return 0;
}
