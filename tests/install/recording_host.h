#pragma once
// A window shell that records the events it is asked to deliver.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/json.h"

namespace install_testing {

struct Event {
  std::string name;
  core::Json payload;
  std::string text;  // the payload as sent
  std::chrono::steady_clock::time_point at;

  std::string phase() const { return payload.value("phase", ""); }
  std::string slug() const { return payload.value("slug", ""); }
  std::uint64_t received() const { return payload.value("received", std::uint64_t{0}); }
};

class RecordingHost : public core::Host {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    Event e{std::string(event), core::Json::parse(payload_json), payload_json, std::chrono::steady_clock::now()};
    if (on_emit) on_emit(e);
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(e));
    m_cv.notify_all();
  }

  // Runs in the emitting thread before the event is recorded (set it before any job starts).
  std::function<void(const Event&)> on_emit;
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> open_path(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> create_window(const core::WindowSpec&) override { return {}; }
  void close_window(const std::string&) override {}
  void request_exit(int) override {}

  std::vector<Event> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  // Phases of the slug's events, in order.
  std::vector<std::string> phases(const std::string& slug) const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.slug() == slug) out.push_back(e.phase());
    return out;
  }
  // Waits until `pred` holds for the recorded events; false on timeout.
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return pred(m_events); });
  }
  // Waits for the n-th event (counting from 1) of the slug in `phase`.
  bool wait_for(const std::string& slug, const std::string& phase, std::size_t n = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return wait_until(
        [&](const std::vector<Event>& events) {
          std::size_t seen = 0;
          for (const auto& e : events)
            if (e.slug() == slug && e.phase() == phase) ++seen;
          return seen >= n;
        },
        timeout);
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::vector<Event> m_events;
};

}  // namespace install_testing
