#pragma once
// What an update or an uninstall ended on the way leaves behind: folders set aside beside
// a game folder (".{name}.old-…"), cleared at the next start.
#include <filesystem>
#include <vector>

#include "store/store.h"

namespace install {

// A folder to remove, and the game folder that first takes what the game wrote into it,
// when it is an update's old build (empty otherwise).
struct Leftover {
  std::filesystem::path folder;
  std::filesystem::path carry_into;
};

// Looks in the library folder and in the folder of every recorded game. A set-aside
// folder whose game folder is missing while a record names that game folder is put back
// in its place; the others are answered, when they are the launcher's own (marked, or in
// the library folder), for removal. Runs before any job or uninstall does.
std::vector<Leftover> settle_leftovers(store::Store& store);

// Removes each folder, marker last, after carrying over what the game wrote into it;
// failures wait for the next start.
void remove_leftovers(const std::vector<Leftover>& leftovers);

// At start-up: settles at once, removes on the blocking pool.
void clear_leftovers_at_start(store::Store& store);

}  // namespace install
