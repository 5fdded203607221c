/*
 * Implements core::Host for headless tests. Under one mutex it records every emitted event, opened
 * URL or path, window create or close, and requested exit code. A test can read copies of those
 * records or block until the events of one name satisfy a condition. Window labels are kept in a
 * set, so creating a label that is still open fails. open_failure and create_failure let a test
 * make those calls fail after they have been recorded.
 */
#pragma once
// A window shell that records what the program asked of it, for headless tests.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/json.h"

namespace play_testing {

class RecordingHost : public core::Host {
 public:
  struct Event {
    std::string name;
    std::string payload;  // as emitted
    core::Json json() const { return core::Json::parse(payload); }
  };
  // What happened to the windows, in order: "close player", "create player".
  using Calls = std::vector<std::string>;

  // Wakes every waiter after each append so wait_events rechecks its condition.
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::string(event), std::move(payload_json)});
    m_cv.notify_all();
  }
  std::expected<void, std::string> open_url(const std::string& url) override {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(path.native());
    // The path is recorded even when the configured failure is returned.
    if (open_failure) return std::unexpected(*open_failure);
    return {};
  }
  std::expected<void, std::string> create_window(const core::WindowSpec& spec) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("create " + spec.label);
    // A forced failure is checked before the label set: the call is recorded but no window or spec
    // is kept.
    if (create_failure) return std::unexpected(*create_failure);
    // For a duplicate label the call still shows in calls(), but nothing is added to specs().
    if (!m_windows.insert(spec.label).second)
      return std::unexpected("a window with label `" + spec.label + "` already exists");
    m_specs.push_back(spec);
    return {};
  }
  void close_window(const std::string& label) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("close " + label);
    // Closing a label that was never created only records the call.
    m_windows.erase(label);
  }
  void request_exit(int code) override {
    std::lock_guard lock(m_mutex);
    m_exit_codes.push_back(code);
  }

  std::vector<Event> events(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    std::vector<Event> out;
    for (const auto& e : m_events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until `done` holds for the events of that name; false on timeout.
  bool wait_events(std::string_view name, const std::function<bool(const std::vector<Event>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(m_mutex);
    // The predicate rebuilds the filtered list on each wakeup while the mutex is held, so done
    // must not call the host's locking methods.
    return m_cv.wait_for(lock, timeout, [&] {
      std::vector<Event> named;
      for (const auto& e : m_events)
        if (e.name == name) named.push_back(e);
      return done(named);
    });
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }
  Calls calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  std::vector<core::WindowSpec> specs() const {
    std::lock_guard lock(m_mutex);
    return m_specs;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(m_mutex);
    return m_exit_codes;
  }

  // Read inside the locked calls but written without the lock, so tests set them before the calls
  // they should affect.
  std::optional<std::string> open_failure;
  std::optional<std::string> create_failure;

 private:
  // mutable so the const readers and wait_events can lock it.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::vector<Event> m_events;
  std::vector<std::string> m_opened;
  Calls m_calls;
  std::set<std::string> m_windows;
  std::vector<core::WindowSpec> m_specs;
  std::vector<int> m_exit_codes;
};

}  // namespace play_testing
