/*
 * Starts installed games and accounts for their play time. launch reserves the slug in Running
 * with the starting mark and checks the record and the executable. When signed in, it asks the
 * platform for session credentials. It then spawns the process and hands it to a detached watcher
 * thread that counts as an Activity. watch_game and book_running_at_exit both take seconds through
 * Running::take_unbooked, so a session's time is booked once, by whichever takes it, and each
 * booking that finds a record starts a playtime report held by awaited.
 */
#include "play/launch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "api/api_base.h"
#include "api/api_request.h"
#include "core/time.h"
#include "play/activity.h"
#include "play/game_state.h"
#include "play/playtime.h"

namespace play {

namespace fs = std::filesystem;
using core::Json;

namespace {

// For states the program cannot go on from: writes the message, flushes stderr and ends the
// process at once with _Exit, so no destructors or atexit handlers run.
[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

// Erasing the slug ends a reservation and a running mark alike; a slug that is absent is left as
// it is.
void release(Running& running, const std::string& slug) {
  running.map.with([&](auto& map) { map.erase(slug); });
}

// Holds the slug in Running until the game has started; a launch that fails on the way
// gives it back.
class Reservation {
 public:
  Reservation(Running& running, std::string slug) : m_running(running), m_slug(std::move(slug)) {}
  ~Reservation() {
    if (m_held) release(m_running, m_slug);
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  // Called once the game has started and the slug holds its start time, so the destructor no
  // longer erases it.
  void keep() { m_held = false; }

 private:
  Running& m_running;
  std::string m_slug;
  bool m_held = true;
};

// A missing key and a non-string value both give nullopt, so a malformed reply leaves that
// credential out instead of failing the launch.
std::optional<std::string> string_member(const Json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Into the local total and into what the platform has still to accept; false without a record.
bool book_session(store::InstalledMap& map, const std::string& slug, std::uint64_t seconds) {
  auto it = map.find(slug);
  if (it == map.end()) return false;
  it->second.playtimeSeconds += seconds;
  it->second.pendingPlaytime += seconds;
  it->second.lastPlayedAt = core::now_secs();
  return true;
}

}  // namespace

GameSession game_session_from(const Json& data) {
  // A reply that is not an object gives a session with all three members empty.
  if (!data.is_object()) return {};
  return {string_member(data, "token"), string_member(data, "apiKey"), string_member(data, "username")};
}

std::expected<void, std::string> launch(core::Host& host, store::Store& store, Running& running,
                                        core::InFlight& awaited, const std::string& slug) {
  // The record is copied out of the guarded map, so the lock is not held during the checks, the
  // session request and the spawn below.
  auto record = store.installed.with([&](const store::InstalledMap& map) -> std::optional<store::Installed> {
    auto it = map.find(slug);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (!record) return std::unexpected("Not installed");

  // try_emplace fails when the slug is present, whether with another launch's starting mark or
  // with a start time, so the check and the reservation happen under one lock.
  bool taken = running.map.with([&](auto& map) { return !map.try_emplace(slug, Running::k_starting).second; });
  if (taken) return std::unexpected("Already running");
  // From here on, every early return erases the reservation again through the destructor.
  Reservation reservation(running, slug);

  if (record->exe.empty())
    return std::unexpected(
        "No executable found in this build. Ask the developer to set the launch file in the game editor.");

  const fs::path program = fs::path(record->dir) / record->exe;
  struct stat st;
  if (::stat(program.c_str(), &st) != 0) return std::unexpected("Game files are missing – reinstall the game.");

  ChildSpec spec;
  spec.program = program;
  // The game runs in its executable's directory, e.g. dir/bin/game runs in dir/bin, and in the
  // install directory when the path has no parent.
  spec.workdir = program.has_parent_path() ? program.parent_path() : fs::path(record->dir);
  spec.env.emplace_back("PARLUNE_API", api::api_base() + "/api/game/v1");
  spec.env.emplace_back("PARLUNE_GAME_ID", record->gameId);

  // Credentials are requested only when signed in, and any status other than 200 starts the game
  // without them. The token goes both into the environment and onto the command line.
  if (store.token()) {
    api::ApiReply reply = api::api_request("POST", "/api/launcher/games/" + slug + "/session", std::nullopt, store);
    if (reply.status == 200) {
      GameSession session = game_session_from(reply.data);
      if (session.token) {
        spec.env.emplace_back("PARLUNE_PLAYER_TOKEN", *session.token);
        spec.args.push_back("--parlune-token=" + *session.token);
      }
      if (session.apiKey) spec.env.emplace_back("PARLUNE_GAME_KEY", *session.apiKey);
      if (session.username) spec.env.emplace_back("PARLUNE_USERNAME", *session.username);
    }
  }

  auto child = start_child(spec);
  if (!child) return std::unexpected("Could not start the game: " + child.error());

  const std::uint64_t start = core::now_secs();
  // The start time replaces the starting mark, so from now on take_unbooked counts seconds for
  // this session.
  running.map.with([&](auto& map) { map[slug] = start; });
  reservation.keep();

  (void)emit_game_state(host, Json{{"gameId", record->gameId}, {"running", true}, {"slug", slug}});

  try {
    // The Activity moved into the lambda keeps wait_until_idle waiting until the watcher's closure
    // is destroyed. The slug and start are copied, while host, store, running and awaited are
    // referenced and must outlive the thread.
    std::thread([child = *child, &host, &store, &running, &awaited, slug, start, activity = Activity()] {
      watch_game(child, host, store, running, awaited, slug, start);
    }).detach();
  } catch (const std::system_error&) {
    // The game is already running and marked, so a watcher that cannot be created ends the
    // program.
    fatal("failed to spawn the watcher thread of a game");
  }
  return {};
}

void watch_game(Child child, core::Host& host, store::Store& store, Running& running, core::InFlight& awaited,
                const std::string& slug, std::uint64_t start) {
  // Blocks this thread until the process ends; nullopt becomes a null exitCode in the event.
  const std::optional<int> exit_code = wait_child(child);
  // What the exit may have booked already is not counted again.
  const std::uint64_t seconds = running.take_unbooked(slug, core::now_secs(), start, true);

  // With ended set, the mark becomes k_ended and a later exit booking takes nothing. E.g. start
  // 1000, an exit booking at 1060 and the end at 1090 give 30 seconds here.
  bool booked = false;
  // booked stays false when the installed record has gone meanwhile, and then no report is
  // started.
  store.update_installed([&](store::InstalledMap& map) { booked = book_session(map, slug, seconds); });

  // Erasing the slug lets the game be launched again.
  release(running, slug);

  Json state{{"exitCode", exit_code ? Json(*exit_code) : Json(nullptr)},
             {"running", false},
             {"seconds", seconds},
             {"slug", slug}};
  (void)emit_game_state(host, state);

  if (booked) playtime_report_task(store, awaited);
}

void book_running_at_exit(store::Store& store, Running& running, core::InFlight& awaited) {
  // Each slug is taken with floor 0 and ended false, which moves its mark to now, so its watcher
  // later counts only the seconds after it; slugs still starting or already ended yield 0.
  const std::uint64_t now = core::now_secs();
  std::vector<std::pair<std::string, std::uint64_t>> sessions;
  for (const auto& entry : running.map.get())
    sessions.emplace_back(entry.first, running.take_unbooked(entry.first, now, 0, false));

  bool booked = false;
  store.update_installed([&](store::InstalledMap& map) {
    // All sessions are booked in one update, and one report follows if any slug still had a
    // record.
    for (const auto& [slug, seconds] : sessions) booked |= book_session(map, slug, seconds);
  });
  if (booked) playtime_report_task(store, awaited);
}

}  // namespace play
