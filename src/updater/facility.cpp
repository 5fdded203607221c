/*
 * Routes the page's updater and process commands. UpdaterFacility runs each updater command as a
 * task on the global runtime, sharing the Updater through a shared_ptr so the task can outlive the
 * call, and answers through the reply: JSON for a check, null or the error text otherwise.
 * Downloads pass a progress callback whose counts ProgressEvents throttles to one event per 100
 * ms, always sending the first and the completing one, then the final count. ProcessFacility
 * records the launch when made and asks the host to restart on "restart".
 */
#include "updater/facility.h"

#include <chrono>
#include <exception>

#include "core/json.h"
#include "runtime/task_runtime.h"
#include "updater/restart.h"

namespace updater {
namespace {

constexpr auto k_progress_interval = std::chrono::milliseconds(100);

core::OrderedJson update_json(const std::optional<Update>& update) {
  // No update found: the reply text is JSON null.
  if (!update) return nullptr;
  core::OrderedJson j = core::OrderedJson::object();
  j["version"] = update->version;
  j["currentVersion"] = update->current_version;
  j["notes"] = update->notes ? core::OrderedJson(*update->notes) : core::OrderedJson(nullptr);
  j["date"] = update->date ? core::OrderedJson(*update->date) : core::OrderedJson(nullptr);
  return j;
}

template <class F>
void run_task(std::shared_ptr<core::Reply> reply, F body) {
  runtime::global().spawn([reply = std::move(reply), body = std::move(body)]() mutable {
    // Any exception from the body becomes an error reply, so the call is still answered.
    try {
      body(*reply);
    } catch (const std::exception& e) {
      reply->err(e.what());
    } catch (...) {
      reply->err("the updater failed");
    }
  });
}

void answer(core::Reply& reply, const std::expected<void, std::string>& outcome) {
  if (outcome)
    reply.ok("null");
  else
    reply.err(outcome.error());
}

// A chunk arrives every few kilobytes; the page needs a few updates a second, and the last one.
class ProgressEvents {
 public:
  explicit ProgressEvents(core::Host* host) : m_host(host) {}

  // The counts are stored before throttling, so finish() can send one the interval held back.
  // Example: after a send at t, updates at t+40 ms and t+90 ms are held and one at t+110 ms is
  // sent; a count reaching the total is sent at once.
  void update(std::uint64_t received, std::optional<std::uint64_t> total) {
    m_received = received;
    m_total = total;
    auto now = std::chrono::steady_clock::now();
    bool complete = total && received >= *total;
    if (m_sent && !complete && now - m_last < k_progress_interval) return;
    m_last = now;
    send();
  }
  // After the download: the final count, when throttling held it back.
  void finish() {
    // Sends only when an event already went out and its count differs from the latest; a download
    // that never reported sends nothing.
    if (m_sent && m_sent_received != m_received) send();
  }

 private:
  void send() {
    // With no host nothing is emitted and m_sent stays false, so finish() also stays silent.
    if (!m_host) return;
    core::OrderedJson p = core::OrderedJson::object();
    p["received"] = m_received;
    p["total"] = m_total ? core::OrderedJson(*m_total) : core::OrderedJson(nullptr);
    m_host->emit(k_progress_event, core::to_compact(p));
    m_sent = true;
    m_sent_received = m_received;
  }

  core::Host* m_host;
  std::chrono::steady_clock::time_point m_last{};
  bool m_sent = false;
  std::uint64_t m_received = 0;
  std::uint64_t m_sent_received = 0;
  std::optional<std::uint64_t> m_total;
};

// Runs a download with its events; the outcome is the download's.
template <class F>
std::expected<void, std::string> with_progress(core::Host* host, F download) {
  ProgressEvents events(host);
  auto outcome = download([&](std::uint64_t r, std::optional<std::uint64_t> t) { events.update(r, t); });
  events.finish();
  return outcome;
}

}  // namespace

UpdaterFacility::UpdaterFacility(Settings settings, core::Host* host)
    : m_updater(std::make_shared<Updater>(std::move(settings))), m_host(host) {}

bool UpdaterFacility::handle(core::Invocation inv) {
  const std::string& command = inv.command;
  // Copies, so the task lambdas capture the shared_ptr and the host pointer by value instead of
  // this.
  auto updater = m_updater;
  core::Host* host = m_host;
  if (command == "check") {
    run_task(inv.reply, [updater](core::Reply& reply) {
      auto found = updater->check();
      if (found)
        reply.ok(core::to_compact(update_json(*found)));
      else
        reply.err(found.error());
    });
  } else if (command == "download") {
    run_task(inv.reply, [updater, host](core::Reply& reply) {
      answer(reply, with_progress(host, [&](const Progress& p) { return updater->download(p); }));
    });
  } else if (command == "install") {
    run_task(inv.reply, [updater](core::Reply& reply) { answer(reply, updater->install()); });
  } else if (command == "download_and_install") {
    run_task(inv.reply, [updater, host](core::Reply& reply) {
      answer(reply, with_progress(host, [&](const Progress& p) { return updater->download_and_install(p); }));
    });
  } else {
    // Unknown name: left unanswered so another handler can take it.
    return false;
  }
  return true;
}

// capture_launch runs when the facility is made, before any restart can be requested.
ProcessFacility::ProcessFacility(core::Host* host) : m_host(host) { capture_launch(); }

bool ProcessFacility::handle(core::Invocation inv) {
  if (inv.command != "restart") return false;
  // Without a host no event loop can end, so the call is answered with an error instead of being
  // dropped.
  if (!m_host) {
    inv.reply->err("cannot restart: no event loop to end");
    return true;
  }
  // The reply is dropped unanswered: the page goes away with the process.
  request_restart(*m_host);
  return true;
}

}  // namespace updater
