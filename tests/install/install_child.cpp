// A launcher stand-in for the crash tests: runs one install job in this process and
// prints every event as a line, so that the test can kill it at a chosen moment.
//
//   install_child DATA_DIR LIBRARY_DIR SLUG [save-loop]
//
// With save-loop it then rewrites installed.json without pause, holding many records,
// after printing "saving".
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "install/jobs.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: install_child DATA_DIR LIBRARY_DIR SLUG [save-loop]\n";
    return 2;
  }
  PrintingHost host;
  install::Jobs jobs;
  std::shared_ptr<store::Store> store(store::Store::load(argv[1], argv[2]));
  const std::string slug = argv[3];

  install::install({host, *store, jobs}, slug, nullptr);
  while (!jobs.map.with([](auto& map) { return map.empty(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  if (argc > 4 && std::string(argv[4]) == "save-loop") {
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
  std::cout << "end" << std::endl;
  return 0;
}
