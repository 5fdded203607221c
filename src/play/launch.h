#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/host.h"
#include "core/in_flight.h"
#include "core/json.h"
#include "play/child_process.h"
#include "play/running.h"
#include "store/store.h"

namespace play {

// The members of a game-session answer that a game is given; each only when a string.
struct GameSession {
  std::optional<std::string> token;
  std::optional<std::string> apiKey;
  std::optional<std::string> username;
};
GameSession game_session_from(const core::Json& data);

// The command: starts the installed game with its credentials, marks it running, tells
// the pages and hands the process to a watcher thread. `awaited` holds the playtime report
// that follows the game's end, for the exit to wait for.
std::expected<void, std::string> launch(core::Host& host, store::Store& store, Running& running,
                                        core::InFlight& awaited, const std::string& slug);

// The watcher's body: waits for the game's end, books the played seconds, saves, clears
// the running mark, tells the pages and starts a playtime report.
void watch_game(Child child, core::Host& host, store::Store& store, Running& running, core::InFlight& awaited,
                const std::string& slug, std::uint64_t start);

// The program ends while games run on (they are the user's): each one's seconds so far are
// booked and saved once, and a report starts for the exit to wait for. A game that ends
// before the process does books only what came after.
void book_running_at_exit(store::Store& store, Running& running, core::InFlight& awaited);

}  // namespace play
