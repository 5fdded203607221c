#pragma once
// Which folders are the launcher's own to replace or delete.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace install {

// Before the file system's text, when the records cannot be saved after an install or an
// uninstall.
inline constexpr std::string_view k_unsaved_record = "Could not save the installed game: ";

// True when `dir` lies strictly below `library`, comparing whole path components
// ("Games2" is not below "Games") and refusing any ".." in the rest.
bool lies_below(const std::filesystem::path& dir, const std::filesystem::path& library);

// The folder a record's `dir` names, without a trailing separator.
std::filesystem::path record_folder(const std::string& dir);

// True when the two name one folder: the same path, or the same file-system object.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `dir` holds the marker (links followed).
bool holds_marker(const std::filesystem::path& dir);

// The launcher may delete `dir`: it holds the marker or lies below the library folder.
bool is_launchers_folder(const std::filesystem::path& dir, const std::filesystem::path& library);

// Removes a game folder of the launcher's own, the marker last: a removal cut short
// leaves a folder that still counts as the launcher's.
std::error_code remove_game_folder(const std::filesystem::path& dir);

}  // namespace install
