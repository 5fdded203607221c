#include "install/uninstall.h"

#include <cerrno>

#include "core/os_error.h"
#include "install/library_layout.h"
#include "install/remove_tree.h"
#include "install/swap.h"

namespace install {

namespace {

std::unexpected<std::string> deletion_failed(const std::error_code& ec) {
  return std::unexpected("Could not delete files: " + core::os_error_text(ec));
}

}  // namespace

std::expected<void, std::string> uninstall(store::Store& store, const IsRunning& is_running, const std::string& slug) {
  if (is_running(slug)) return std::unexpected("Close the game first.");

  auto record = store.installed.with([&](auto& map) -> std::optional<store::Installed> {
    auto it = map.find(slug);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  const std::filesystem::path library = store.library_dir();
  if (!record) {
    remove_unfinished(library, slug);
    return {};
  }

  const std::filesystem::path dir = record_folder(record->dir);
  const std::string name = dir.filename().native();
  const bool ours = !name.empty() && name != "." && name != ".." && is_launchers_folder(dir, library);
  std::optional<std::filesystem::path> aside;
  if (ours) {
    auto moved = set_aside(dir);
    if (moved)
      aside = *moved;
    else if (moved.error().value() != ENOENT)  // a folder already gone is no error
      return deletion_failed(moved.error());
  }

  // The removal is saved before anything goes: else the next start would list a game
  // whose files are gone.
  if (auto unsaved = store.commit_installed([&](store::InstalledMap& map) { map.erase(slug); })) {
    if (aside) (void)rename_no_replace(*aside, dir);
    return std::unexpected(std::string(k_unsaved_record) + *unsaved);
  }
  if (!ours) return {};

  // An update cut short leaves the old build beside the folder.
  for (const auto& leftover : set_aside_folders(dir))
    if (leftover != aside) (void)remove_game_folder(leftover);
  if (!aside) return {};
  if (auto ec = remove_game_folder(*aside)) {
    // What is left keeps its marker: back in place with its record, it can be uninstalled again.
    if (rename_no_replace(*aside, dir) == 0)
      store.update_installed([&](store::InstalledMap& map) { map.try_emplace(slug, *record); });
    return deletion_failed(ec);
  }
  return {};
}

}  // namespace install
