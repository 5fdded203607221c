#include "updater/facility.h"

#include <exception>

#include "core/json.h"
#include "runtime/task_runtime.h"
#include "updater/restart.h"

namespace updater {
namespace {

constexpr auto k_progress_interval = std::chrono::milliseconds(100);

core::OrderedJson update_json(const std::optional<Update>& update) {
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

}  // namespace

UpdaterFacility::UpdaterFacility(Settings settings, core::Host* host)
    : m_updater(std::make_shared<Updater>(std::move(settings))), m_host(host) {}

Progress UpdaterFacility::progress_emitter() {
  if (!m_host) return {};
  struct State {
    std::chrono::steady_clock::time_point last{};
    bool started = false;
  };
  auto state = std::make_shared<State>();
  core::Host* host = m_host;
  // A chunk arrives every few kilobytes; the page needs a few updates a second, and the last one.
  return [host, state](std::uint64_t received, std::optional<std::uint64_t> total) {
    auto now = std::chrono::steady_clock::now();
    bool last = total && received >= *total;
    if (state->started && !last && now - state->last < k_progress_interval) return;
    state->started = true;
    state->last = now;
    core::OrderedJson p = core::OrderedJson::object();
    p["received"] = received;
    p["total"] = total ? core::OrderedJson(*total) : core::OrderedJson(nullptr);
    host->emit(k_progress_event, core::to_compact(p));
  };
}

bool UpdaterFacility::handle(std::string_view command, core::Invocation inv) {
  auto updater = m_updater;
  if (command == "check") {
    run_task(inv.reply, [updater](core::Reply& reply) {
      auto found = updater->check();
      if (found)
        reply.ok(core::to_compact(update_json(*found)));
      else
        reply.err(found.error());
    });
  } else if (command == "download") {
    run_task(inv.reply, [updater, p = progress_emitter()](core::Reply& reply) { answer(reply, updater->download(p)); });
  } else if (command == "install") {
    run_task(inv.reply, [updater](core::Reply& reply) { answer(reply, updater->install()); });
  } else if (command == "download_and_install") {
    run_task(inv.reply, [updater, p = progress_emitter()](core::Reply& reply) {
      answer(reply, updater->download_and_install(p));
    });
  } else {
    return false;
  }
  return true;
}

ProcessFacility::ProcessFacility(core::Host* host) : m_host(host) { capture_launch(); }

bool ProcessFacility::handle(std::string_view command, core::Invocation inv) {
  if (command != "restart") return false;
  if (!m_host) {
    inv.reply->err("cannot restart: no event loop to end");
    return true;
  }
  // The reply is dropped unanswered: the page goes away with the process.
  request_restart(*m_host);
  return true;
}

}  // namespace updater
