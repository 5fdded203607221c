#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "play/running.h"
#include "store/store.h"

namespace install {

// True when `dir` lies strictly below `library`, comparing whole path components
// ("Games2" is not below "Games") and refusing any ".." in the rest.
bool lies_below(const std::filesystem::path& dir, const std::filesystem::path& library);

// The command: refuses a running game; deletes the game's folder when it is the
// launcher's (marked, or below the library folder); drops the record and saves.
std::expected<void, std::string> uninstall(store::Store& store, play::Running& running, const std::string& slug);

}  // namespace install
