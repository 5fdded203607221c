/*
 * Turns an invocation from a page into a call. command_table builds, once, the map from each
 * command name to its body and how it runs. command_dispatcher looks the name up and runs the body
 * either on the caller's thread or as a task on the global runtime. Bodies read their arguments
 * through Decoder, whose getters return the full failure text that the body sends back as its
 * error. run_body turns any exception from a body into an error reply.
 */
#include "app/dispatcher.h"

#include "runtime/task_runtime.h"

namespace app {

using core::Json;

std::string Decoder::invalid(std::string_view key, const std::string& message) const {
  return "invalid args `" + std::string(key) + "` for command `" + m_inv.command + "`: " + message;
}

// Args that are not a JSON object count as having no keys, so every required key then fails as
// missing. A null value counts as absent only for an optional key; for a required key the null is
// returned as a value.
std::expected<std::optional<Json>, std::string> Decoder::lookup(std::string_view key, bool optional) const {
  auto it = m_inv.args.is_object() ? m_inv.args.find(key) : m_inv.args.end();
  if (it == m_inv.args.end()) {
    if (optional) return std::nullopt;
    return std::unexpected(invalid(key, "command " + m_inv.command + " missing required key " + std::string(key)));
  }
  if (optional && it->is_null()) return std::nullopt;
  return *it;
}

std::expected<std::string, std::string> Decoder::text(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string())
    return std::unexpected(invalid(key, "invalid type: " + core::describe_value(**v) + ", expected a string"));
  return (*v)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Decoder::optional_text(std::string_view key) const {
  auto v = lookup(key, true);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>{};
  if (!(*v)->is_string())
    return std::unexpected(invalid(key, "invalid type: " + core::describe_value(**v) + ", expected a string"));
  return std::optional<std::string>((*v)->get<std::string>());
}

std::expected<Json, std::string> Decoder::any(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return std::unexpected(v.error());
  // lookup returned a copy of the argument, so moving out of it leaves the invocation's args as
  // they were.
  return std::move(**v);
}

std::expected<std::optional<Json>, std::string> Decoder::optional_any(std::string_view key) const {
  return lookup(key, true);
}

std::expected<store::Settings, std::string> Decoder::settings(std::string_view key) const {
  auto v = lookup(key, false);
  if (!v) return std::unexpected(v.error());
  auto s = store::settings_from_json(**v);
  // The failure text of settings_from_json is wrapped with the key and the command name.
  if (!s) return std::unexpected(invalid(key, s.error()));
  return *s;
}

std::expected<std::shared_ptr<store::Store>, std::string> Decoder::store(App& app) const {
  auto s = app.store.get();
  if (!s) return std::unexpected("state `store` is not registered for command `" + m_inv.command + "`");
  return s;
}

void respond_result(Reply& reply, const std::expected<Json, std::string>& outcome) {
  if (outcome)
    reply.ok(core::to_compact(*outcome));
  else
    reply.err(outcome.error());
}

void respond_result(Reply& reply, const std::expected<core::OrderedJson, std::string>& outcome) {
  if (outcome)
    reply.ok(core::to_compact(*outcome));
  else
    reply.err(outcome.error());
}

const CommandTable& command_table() {
  // The table is built on the first call and kept for the process. Since add overwrites, a name
  // registered twice keeps the body of the later register call.
  static const CommandTable table = [] {
    CommandTable t;
    register_settings_commands(t);
    register_api_commands(t);
    register_install_commands(t);
    register_play_commands(t);
    register_inline_commands(t);
    return t;
  }();
  return table;
}

namespace {

void run_body(const CommandBody& body, App& app, Invocation& inv) {
  try {
    body(app, inv);
  } catch (const std::exception& ex) {
    inv.reply->err(ex.what());
  } catch (...) {
    inv.reply->err("command failed");
  }
}

}  // namespace

bool command_dispatcher(App& app, Invocation inv) { return command_dispatcher(app, std::move(inv), command_table()); }

bool command_dispatcher(App& app, Invocation inv, const CommandTable& table) {
  const auto& entries = table.entries;
  auto it = entries.find(inv.command);
  // An unknown name returns false without any reply being sent.
  if (it == entries.end()) return false;
  const CommandTable::Entry& entry = it->second;
  if (entry.runs == Runs::inline_) {
    run_body(entry.body, app, inv);
  } else {
    // Counted from here: a quit may come before the task has started.
    core::InFlight::Hold held = entry.runs == Runs::awaited ? app.awaited.hold() : nullptr;
    // app and entry are captured by reference, so both must outlive the task; the static table and
    // the process-long App do. The hold is reset only after the body has replied, so the exit's
    // wait_idle counts the whole run.
    runtime::global().spawn([&app, &entry, inv = std::move(inv), held = std::move(held)]() mutable {
      run_body(entry.body, app, inv);
      held.reset();
    });
  }
  return true;
}

}  // namespace app
