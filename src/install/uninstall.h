#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "install/game_folder.h"
#include "store/store.h"

namespace install {

// Whether the game of a slug runs now: play keeps the running games, the uninstall asks.
using IsRunning = std::function<bool(const std::string& slug)>;

// The command: refuses a running game. A game folder that is the launcher's (marked, or
// below the library folder) is first moved aside within its own folder, then the record
// is dropped and saved, and only then is the folder deleted, so a process ended on the
// way leaves either the game as it was or a leftover for the next start. A removal that
// cannot be saved, or a deletion that fails, puts the folder and the record back. Without a record, the slug's
// unfinished install (staging folder and partial files) is cleared instead.
std::expected<void, std::string> uninstall(store::Store& store, const IsRunning& is_running, const std::string& slug);

}  // namespace install
