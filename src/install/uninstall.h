#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "store/store.h"

namespace install {

// True when `dir` lies strictly below `library`, comparing whole path components
// ("Games2" is not below "Games") and refusing any ".." in the rest.
bool lies_below(const std::filesystem::path& dir, const std::filesystem::path& library);

// Whether the game of a slug runs now: play keeps the running games, the uninstall asks.
using IsRunning = std::function<bool(const std::string& slug)>;

// The command: refuses a running game; deletes the game's folder when it is the
// launcher's (marked, or below the library folder); drops the record and saves.
std::expected<void, std::string> uninstall(store::Store& store, const IsRunning& is_running, const std::string& slug);

}  // namespace install
