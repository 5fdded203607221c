#pragma once
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "core/invocation.h"
#include "store/records.h"

namespace app {

using core::Invocation;
using core::Reply;

// Reads the arguments of one invocation; every failure is the channel's full text.
class Decoder {
 public:
  explicit Decoder(const Invocation& inv) : m_inv(inv) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<core::Json, std::string> any(std::string_view key) const;  // null is a value
  std::expected<std::optional<core::Json>, std::string> optional_any(std::string_view key) const;
  std::expected<store::Settings, std::string> settings(std::string_view key) const;

  std::expected<std::shared_ptr<store::Store>, std::string> store(App& app) const;

 private:
  // The value under key, or the failure text; nullopt when absent and `optional`.
  std::expected<std::optional<core::Json>, std::string> lookup(std::string_view key, bool optional) const;
  std::string invalid(std::string_view key, const std::string& message) const;

  const Invocation& m_inv;
};

// An awaited task is one the exit waits for, a while: what a page sent the platform last (a
// browser game's play time) must not be cut off, nor an uninstall left half done.
enum class Runs { inline_, task, awaited };

using CommandBody = std::function<void(App&, Invocation&)>;

struct CommandTable {
  struct Entry {
    Runs runs;
    CommandBody body;
  };
  std::map<std::string, Entry, std::less<>> entries;
  void add(std::string name, Runs runs, CommandBody body) { entries[std::move(name)] = {runs, std::move(body)}; }
};

// The table of every command the program knows.
const CommandTable& command_table();

// False, without answering, for a name that is no command; true once answered (inline)
// or once its task has started.
bool command_dispatcher(App& app, Invocation inv);
bool command_dispatcher(App& app, Invocation inv, const CommandTable& table);

// Answers with the compact JSON of the value, or with the error text.
void respond_result(Reply& reply, const std::expected<core::Json, std::string>& outcome);
void respond_result(Reply& reply, const std::expected<core::OrderedJson, std::string>& outcome);

// The answer of a command that would report to the pages before the shell is there.
inline constexpr const char* k_no_shell_for_events = "no window shell to deliver the event";

// Each subsystem adds its commands.
void register_settings_commands(CommandTable& table);
void register_api_commands(CommandTable& table);
void register_install_commands(CommandTable& table);
void register_play_commands(CommandTable& table);
void register_inline_commands(CommandTable& table);

}  // namespace app
