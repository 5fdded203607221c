#pragma once
// Putting a freshly extracted build in place of the game's folder.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace install {

// True when the file system gives metadata for the path, links followed.
bool path_exists(const std::filesystem::path& path);

// Nothing for a successful removal of the old folder, else "Could not replace the old
// version: {}" with the system's text.
std::optional<std::string> replace_error(const std::error_code& removal);

// Renames without ever replacing what stands at `to`; answers 0 or the errno.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `final_dir` aside, under a name of its own beside it (see library_layout.h), never
// over anything; answers where it now lies.
std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& final_dir);

// The folders set aside from `final_dir` that lie beside it, in listing order.
std::vector<std::filesystem::path> set_aside_folders(const std::filesystem::path& final_dir);

// When nothing stands at `final_dir` (an update cut short between its two renames), puts
// the newest of its set-aside folders back in its place. Answers the set-aside folders
// that remain: leftovers, for the caller to remove.
std::vector<std::filesystem::path> put_back_set_aside(const std::filesystem::path& final_dir);

// Whether the folder set aside from the game's place may be replaced: nothing when it may,
// else the text to fail with.
using AsideRefusal = std::function<std::optional<std::string>(const std::filesystem::path& aside)>;

// Renames `final` (when it exists) aside under a name of its own beside it, then renames
// `staging` to `final`, never over anything. At no moment is the old build partly
// deleted: when `refusal` answers a text for what was set aside (judged only once it is
// aside, so nothing can take its place unseen) or `staging` cannot take its place, the
// old folder is put back. Answers where the old build now lies, for the caller to remove
// once the new build is recorded; the texts of failures are the user's.
std::expected<std::optional<std::filesystem::path>, std::string> swap_into_place(const std::filesystem::path& staging,
                                                                                 const std::filesystem::path& final_dir,
                                                                                 const AsideRefusal& refusal);

}  // namespace install
