#pragma once
// What a build shipped, so that an update keeps what the game wrote into its own folder
// (saves, settings) and replaces only the build's own files.
#include <filesystem>
#include <string_view>

namespace install {

// Beside the marker: every path the build shipped, relative to the game folder with '/'
// separators, each ended by a NUL byte, the one byte no name can hold.
inline constexpr std::string_view k_shipped_list_name = ".parlune-files";

// Lists what the freshly unpacked build in `folder` holds. A list that cannot be written
// whole is not left at all: an update then goes by the marker's time, as for a game
// installed before lists were written.
void write_shipped_list(const std::filesystem::path& folder);

// Moves into `new_dir` every file and folder of `old_dir` that the old build did not ship,
// unless the new build has something at that path: then the new build's wins. What the
// old build shipped is its list; without a readable list, every file not newer than its
// marker; without either, everything (a folder that tells nothing is replaced whole, as
// before lists). What cannot be moved (another file system, say) stays where it was: the
// answer is then false.
bool carry_unshipped(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir);

}  // namespace install
