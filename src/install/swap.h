#pragma once
// Putting a freshly extracted build in place of the game's folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace install {

// True when the file system gives metadata for the path, links followed.
bool path_exists(const std::filesystem::path& path);

// Nothing for a successful removal of the old folder, else "Could not replace the old
// version: {}" with the system's text.
std::optional<std::string> replace_error(const std::error_code& removal);

// Removes `final` when it exists, then renames `staging` to it. The texts of failures
// are the user's.
std::expected<void, std::string> swap_into_place(const std::filesystem::path& staging,
                                                 const std::filesystem::path& final_dir);

}  // namespace install
