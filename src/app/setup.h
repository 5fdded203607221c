#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "core/unique_fd.h"

namespace shell {
class Shell;
}

namespace app {

// What the folder rules read from the process's environment.
struct FolderEnv {
  std::optional<std::string> data_dir;       // PARLUNE_DATA_DIR, when valid UTF-8
  std::optional<std::string> library_dir;    // PARLUNE_LIBRARY_DIR, when valid UTF-8
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string> home;           // HOME
  std::optional<std::string> account_home;   // the home of the user's account entry
};

FolderEnv read_folder_env();

// PARLUNE_DATA_DIR unchanged, else the user's data folder joined with the identifier;
// the error is the path error of a data folder that cannot be resolved.
std::expected<std::filesystem::path, std::string> resolve_data_dir(const FolderEnv& env);

// PARLUNE_LIBRARY_DIR unchanged, else "Parlune Games" in the home folder, else in the
// data folder.
std::filesystem::path default_library_dir(const FolderEnv& env, const std::filesystem::path& data_dir);

// Takes the data folder of the environment for this process, waiting up to `bound` for an
// instance that is quitting to let go of it; ends the process with a clear message when it
// is not free by then (or cannot be resolved). The descriptor holds it: keep it open.
core::UniqueFd own_data_folder(std::chrono::milliseconds bound);

// The start-up hook: folders, the store, the tray and its menu, the play-time report.
// What the menu items do is the tray menu hook's (Shell::on_tray_menu_event), which
// comes with the windows' and the tray's own behaviour.
std::expected<void, std::string> setup(App& app, shell::Shell& shell);

// Writes the message to the standard error and ends the process at once.
[[noreturn]] void fatal(const std::string& message);

}  // namespace app
