// The page and the native side agree on the command names: every name the web code calls is a
// native command or a facility key some window may call, every native command is called by the
// page (or named here as one it does not call), and docs/page-api.md lists them all. The events
// the page listens to carry the payloads that the doc gives them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/dispatcher.h"
#include "config/acl.h"
#include "core/json.h"
#include "play/fixture.h"
#include "support/recording_reply.h"

namespace fs = std::filesystem;

namespace {

const fs::path k_source = PARLUNE_SOURCE_DIR;

// Native commands kept for pages although the web interface has no use for them.
const std::set<std::string> k_not_called_by_the_page = {"app_quit"};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct WebCalls {
  std::map<std::string, std::string> names;  // name -> first file:line that calls it
  std::vector<std::string> unreadable;       // calls whose command is no string literal
};

bool is_web_source(const fs::path& p) {
  std::string name = p.filename().string();
  bool script = p.extension() == ".js" || p.extension() == ".jsx";
  return script && name.find(".test.") == std::string::npos && name.find(".spec.") == std::string::npos;
}

// Every `invokeCommand(…)` and `.invoke(…)` of web/src. The bridge's own pass-through of its
// parameter is the one call allowed without a literal name.
WebCalls web_calls(const fs::path& root) {
  static const std::regex call(R"((?:\binvokeCommand|\.invoke)\s*\(\s*([^,)\s]*))");
  static const std::regex literal(R"(^(['"`])([^'"`$\\]+)\1$)");
  WebCalls calls;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !is_web_source(entry.path())) continue;
    std::string text = read_text(entry.path());
    std::string rel = fs::relative(entry.path(), k_source).string();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      auto line = 1 + std::count(text.begin(), text.begin() + m.position(0), '\n');
      std::string where = rel + ":" + std::to_string(line);
      std::string before = text.substr(m.position(0) >= 9 ? m.position(0) - 9 : 0, m.position(0) >= 9 ? 9 : 0);
      if (before == "function ") continue;  // the bridge's definition
      std::string argument = m[1];
      std::smatch lit;
      if (std::regex_match(argument, lit, literal)) {
        calls.names.emplace(lit[2], where);
      } else if (!(rel == "web/src/bridge.js" && argument == "command")) {
        calls.unreadable.push_back(where + ": " + argument);
      }
    }
  }
  return calls;
}

std::set<std::string> native_commands() {
  std::set<std::string> names;
  for (const auto& [name, entry] : app::command_table().entries) names.insert(name);
  return names;
}

// The names in the first column of the doc's command table ("| `api` | …").
std::set<std::string> documented_commands(const std::string& doc) {
  static const std::regex row(R"(\n\| `([a-z_]+)` \|)");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// The payloads of the doc's table of events: for each event, the key lists of its rows, in the
// order the doc writes them ("| "game-state" | … | `{"gameId": text, "running": true, …}` |").
using KeyLists = std::set<std::vector<std::string>>;
std::map<std::string, KeyLists> documented_payloads(const std::string& doc) {
  static const std::regex row(R"re(\n\| "([a-z-]+)" \|[^|\n]*\| `(\{[^`]*\})`)re");
  static const std::regex key(R"re("([A-Za-z]+)"\s*[:,}])re");
  std::map<std::string, KeyLists> out;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator(); ++it) {
    const std::string payload = (*it)[2];
    std::vector<std::string> keys;
    for (auto k = std::sregex_iterator(payload.begin(), payload.end(), key); k != std::sregex_iterator(); ++k)
      keys.push_back((*k)[1]);
    out[(*it)[1]].insert(keys);
  }
  return out;
}

// The keys of a payload as sent, in the order sent.
std::vector<std::string> keys_of(const std::string& payload) {
  std::vector<std::string> keys;
  const auto j = core::OrderedJson::parse(payload, nullptr, false);
  if (j.is_object())
    for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

std::string shown(const KeyLists& lists) {
  std::string out;
  for (const auto& keys : lists) {
    out += "\n  {";
    for (const auto& k : keys) out += (out.back() == '{' ? "" : ", ") + k;
    out += "}";
  }
  return out.empty() ? " (none)" : out;
}

std::string listed(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "(none)" : out;
}

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  for (const auto& n : a)
    if (!b.count(n)) out.insert(n);
  return out;
}

}  // namespace

TEST(Contract, WebCommandNamesMatchTheNativeTable) {
  WebCalls calls = web_calls(k_source / "web" / "src");
  ASSERT_FALSE(calls.names.empty()) << "no command calls found in web/src";
  std::string unreadable;
  for (const auto& u : calls.unreadable) unreadable += "\n  " + u;
  EXPECT_TRUE(calls.unreadable.empty()) << "commands called without a literal name:" << unreadable;

  const config::AllowLists lists = config::build_allow_lists();
  std::set<std::string> program_calls;
  for (const auto& [name, where] : calls.names) {
    if (name.starts_with("plugin:")) {
      bool granted = lists.find(name, "main", true) || lists.find(name, "player", true);
      EXPECT_TRUE(granted) << where << " calls " << name << ", which no window may call";
    } else {
      program_calls.insert(name);
    }
  }
  const std::set<std::string> native = native_commands();
  EXPECT_EQ(minus(program_calls, native), std::set<std::string>{})
      << "web/src calls commands the native table lacks: " << listed(minus(program_calls, native));
  EXPECT_EQ(minus(native, program_calls), k_not_called_by_the_page)
      << "native commands web/src does not call: " << listed(minus(native, program_calls));
}

TEST(Contract, TheAllowListsAndTheDocNameEveryNativeCommand) {
  const std::set<std::string> native = native_commands();
  const auto& acl = config::program_commands();
  EXPECT_EQ(std::set<std::string>(acl.begin(), acl.end()), native);

  const std::string doc = read_text(k_source / "docs" / "page-api.md");
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(documented_commands(doc), native);
  for (const auto& [name, where] : web_calls(k_source / "web" / "src").names)
    if (name.starts_with("plugin:")) {
      std::string escaped = name;
      escaped.replace(escaped.find('|'), 1, "\\|");
      EXPECT_TRUE(doc.find(name) != std::string::npos || doc.find(escaped) != std::string::npos)
          << name << " (" << where << ") is not in docs/page-api.md";
    }
}

// The events of the page, from the commands that send them: a game that starts and ends, and an
// install cancelled without a job.
class ContractEvents : public play_testing::PlayTest {
 protected:
  void call(const std::string& command, core::Json args) {
    auto reply = std::make_shared<testing_support::RecordingReply>();
    ASSERT_TRUE(app::command_dispatcher(app, testing_support::invocation(command, std::move(args), reply)));
    auto answer = reply->wait();
    ASSERT_TRUE(answer && answer->ok) << command << ": " << (answer ? answer->text : "no answer");
  }
};

TEST_F(ContractEvents, ThePayloadsAreTheOnesTheDocNames) {
  auto game = record("doom", "g-1");
  put(game);
  fs::create_directories(game.dir);
  testing_support::write_file(fs::path(game.dir) / game.exe, "#!/bin/sh\nexit 3\n");
  ::chmod((fs::path(game.dir) / game.exe).c_str(), 0755);

  call("launch", {{"slug", "doom"}});
  ASSERT_TRUE(host.wait_events("game-state", [](const auto& events) { return events.size() >= 2; }));
  call("install_cancel", {{"slug", "doom"}});
  ASSERT_TRUE(host.wait_events("install-progress", [](const auto& events) { return !events.empty(); }));

  const auto documented = documented_payloads(read_text(k_source / "docs" / "page-api.md"));
  for (const std::string event : {"game-state", "install-progress"}) {
    SCOPED_TRACE(event);
    KeyLists sent;
    for (const auto& e : host.events(event)) sent.insert(keys_of(e.text));
    const auto found = documented.find(event);
    const KeyLists doc = found == documented.end() ? KeyLists{} : found->second;
    EXPECT_EQ(sent, doc) << "sent:" << shown(sent) << "\ndocs/page-api.md:" << shown(doc);
  }
}
