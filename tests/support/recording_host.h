/*
 * Implements core::Host by appending every call to lists under one mutex, so tests can read copies
 * of them from any thread. emit also parses the payload and wakes waiters on a condition variable.
 * wait_until, wait_events and wait_for block on that variable until a predicate over the recorded
 * events holds or the timeout, k_hang_guard by default, runs out. create_window fails on a
 * configured failure or on a label that is already open, and close_window frees the label for
 * reuse.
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
#include "support/hang_guard.h"

namespace testing_support {

struct Event {
  std::string name;
  core::Json payload;  // parsed; discarded when the text is no JSON
  std::string text;    // the payload as sent
  // Taken in emit before the lock, so with two emitting threads the times need not rise in list
  // order.
  std::chrono::steady_clock::time_point at;

  core::Json json() const { return payload; }
  std::string phase() const { return payload.value("phase", ""); }
  std::string slug() const { return payload.value("slug", ""); }
  std::uint64_t received() const { return payload.value("received", std::uint64_t{0}); }
};

class RecordingHost : public core::Host {
 public:
  using Event = testing_support::Event;
  // What happened to the windows, in order: "close player", "create player".
  using Calls = std::vector<std::string>;

  // on_emit runs outside the lock, so the callback may call the host's accessors without deadlock.
  // notify_all wakes every waiter to recheck its predicate.
  void emit(std::string_view event, std::string payload_json) override {
    Event e{std::string(event), core::Json::parse(payload_json, nullptr, false), payload_json,
            std::chrono::steady_clock::now()};
    if (on_emit) on_emit(e);
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(e));
    m_cv.notify_all();
  }
  // URLs and paths share one list in call order, and open_url never fails.
  std::expected<void, std::string> open_url(const std::string& url) override {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
    return {};
  }
  // The path is recorded even when open_failure makes the call fail.
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(path.native());
    if (open_failure) return std::unexpected(*open_failure);
    return {};
  }
  // Every attempt goes into calls, failing ones included; specs gets only windows actually
  // created.
  std::expected<void, std::string> create_window(const core::WindowSpec& spec) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("create " + spec.label);
    if (create_failure) return std::unexpected(*create_failure);
    if (!m_windows.insert(spec.label).second)
      return std::unexpected("a window with label `" + spec.label + "` already exists");
    m_specs.push_back(spec);
    return {};
  }
  // Closing an unknown label is still logged in calls.
  void close_window(const std::string& label) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("close " + label);
    m_windows.erase(label);
  }
  // Only records the code; nothing exits.
  void request_exit(int code) override {
    std::lock_guard lock(m_mutex);
    m_exit_codes.push_back(code);
  }

  // Runs in the emitting thread before the event is recorded (set it before any job starts).
  std::function<void(const Event&)> on_emit;
  std::optional<std::string> open_failure;
  std::optional<std::string> create_failure;

  std::vector<Event> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Event> events(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    return named(name);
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
                  std::chrono::milliseconds timeout = k_hang_guard) const {
    // The predicate runs under the mutex, once at once and again after each notify. It must
    // therefore not call the host's own locking accessors, or the wait deadlocks.
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return pred(m_events); });
  }
  // The same for the events of one name.
  bool wait_events(std::string_view name, const std::function<bool(const std::vector<Event>&)>& done,
                   std::chrono::milliseconds timeout = k_hang_guard) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return done(named(name)); });
  }
  // Waits for the n-th event (counting from 1) of the slug in `phase`.
  bool wait_for(const std::string& slug, const std::string& phase, std::size_t n = 1,
                std::chrono::milliseconds timeout = k_hang_guard) const {
    // Counts from the first recorded event on every check, so events from before the call count
    // too; clear() resets that.
    return wait_until(
        [&](const std::vector<Event>& events) {
          std::size_t seen = 0;
          for (const auto& e : events)
            if (e.slug() == slug && e.phase() == phase) ++seen;
          return seen >= n;
        },
        timeout);
  }
  // Clears only events; opened, calls, specs and exit codes are kept.
  void clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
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

 private:
  // Reads m_events directly, so the caller must already hold m_mutex.
  std::vector<Event> named(std::string_view name) const {
    std::vector<Event> out;
    for (const auto& e : m_events)
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Mutable so that the const accessors and waits can lock it.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::vector<Event> m_events;
  std::vector<std::string> m_opened;
  Calls m_calls;
  // Labels currently open, used only to refuse a second create with the same label.
  std::set<std::string> m_windows;
  std::vector<core::WindowSpec> m_specs;
  std::vector<int> m_exit_codes;
};

}  // namespace testing_support
