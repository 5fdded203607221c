/*
 * Finds set-aside folders (".{name}.old-" plus a hex token) in the library folder and beside each
 * recorded game's folder, and sorts them per game folder into those put back and those to delete.
 * settle_leftovers does all the deciding at once and answers only folders is_launchers_folder
 * accepts. remove_leftovers then deletes them, first carrying unshipped files into a
 * still-standing game folder. clear_leftovers_at_start runs the first immediately and the second
 * on the blocking pool.
 */
#include "install/leftovers.h"

#include <map>
#include <set>

#include <dirent.h>

#include "install/game_folder.h"
#include "install/library_layout.h"
#include "install/shipped_files.h"
#include "install/swap.h"
#include "runtime/task_runtime.h"

namespace install {

namespace fs = std::filesystem;

std::vector<Leftover> settle_leftovers(store::Store& store) {
  const fs::path library = store.library_dir();
  std::vector<fs::path> recorded;
  // The record folders are copied out first, so the directory scans below run on this snapshot and
  // not inside with().
  store.installed.with([&](const store::InstalledMap& map) {
    for (const auto& [slug, record] : map) recorded.push_back(record_folder(record.dir));
  });
  // The set lists each parent folder once: records /g/a and /g/b both add /g.
  std::set<fs::path> folders{library};
  for (const auto& dir : recorded)
    if (dir.has_filename()) folders.insert(dir.parent_path());

  std::vector<Leftover> doomed;
  for (const auto& folder : folders) {
    // Game folder -> its set-aside folders here.
    std::map<std::string, std::vector<fs::path>> found;
    // A record folder with no parent gives an empty path, read here as the current directory.
    if (DIR* d = ::opendir(folder.empty() ? "." : folder.c_str())) {
      while (dirent* entry = ::readdir(d))
        if (auto owner = set_aside_owner(entry->d_name)) found[std::string(*owner)].push_back(folder / entry->d_name);
      ::closedir(d);
    }
    for (auto& [name, asides] : found) {
      const fs::path final_dir = folder / name;
      bool wanted = false;
      for (const auto& dir : recorded) wanted = wanted || same_folder(dir, final_dir);
      // A recorded game's set-asides go through put_back_set_aside, which answers those still
      // left; an unrecorded game's are all candidates.
      std::vector<fs::path> left = wanted ? put_back_set_aside(final_dir) : std::move(asides);
      // An update ended before its old build was emptied of the game's files.
      const fs::path carry_into = wanted && path_exists(final_dir) ? final_dir : fs::path();
      for (auto& path : left)
        if (is_launchers_folder(path, library)) doomed.push_back({std::move(path), carry_into});
    }
  }
  return doomed;
}

void remove_leftovers(const std::vector<Leftover>& leftovers) {
  for (const auto& leftover : leftovers) {
    if (!leftover.carry_into.empty()) carry_unshipped(leftover.folder, leftover.carry_into);
    (void)remove_game_folder(leftover.folder);
  }
}

void clear_leftovers_at_start(store::Store& store) {
  std::vector<Leftover> doomed = settle_leftovers(store);
  // doomed is captured by copy, so the task owns its list after this returns.
  if (!doomed.empty()) runtime::global().spawn_blocking([doomed] { remove_leftovers(doomed); });
}

}  // namespace install
