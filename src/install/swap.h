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

// Renames `final` (when it exists) aside under a name of its own beside it, then renames
// `staging` to `final`. At no moment is the old build partly deleted: when `staging`
// cannot take its place, the old folder is put back. Answers where the old build now
// lies, for the caller to remove once the new build is recorded; the texts of failures
// are the user's.
std::expected<std::optional<std::filesystem::path>, std::string> swap_into_place(
    const std::filesystem::path& staging, const std::filesystem::path& final_dir);

}  // namespace install
