/*
 * Moves a game folder aside and puts a new build in its place, using renames that never overwrite.
 * rename_no_replace underlies every step. set_aside renames the folder to a random name beside it,
 * and set_aside_folders lists such names. put_back_set_aside restores the newest of them after an
 * interrupted update. swap_into_place sets the old folder aside, asks the caller's refusal, then
 * renames staging in, renaming the old folder back if either step fails.
 */
#include "install/swap.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/os_error.h"
#include "install/library_layout.h"

namespace install {

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the existence check and the rename one step, failing with EEXIST when
  // `to` exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS mean the flag or the call is unsupported; any other errno, EEXIST included,
  // is answered as is.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the name is random, a check is enough.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& final_dir) {
  // One generator per thread, seeded once, so threads share no generator state.
  static thread_local std::mt19937 rng{std::random_device{}()};
  const std::filesystem::path library = final_dir.parent_path();
  const std::string slug = final_dir.filename().native();
  int err = EEXIST;
  // Only a taken name (EEXIST) earns another token; after 100 tries the last error is answered,
  // EEXIST included.
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    char token[9];
    // Eight hex digits from a 32-bit draw, e.g. 0x1f gives "0000001f"; token holds them and the
    // NUL.
    std::snprintf(token, sizeof token, "%08x", static_cast<unsigned>(rng()));
    std::filesystem::path aside = set_aside_dir(library, slug, token);
    err = rename_no_replace(final_dir, aside);
    if (err == 0) return aside;
  }
  return std::unexpected(std::error_code(err, std::system_category()));
}

std::vector<std::filesystem::path> set_aside_folders(const std::filesystem::path& final_dir) {
  std::vector<std::filesystem::path> found;
  const std::filesystem::path parent = final_dir.parent_path();
  // A bare folder name has an empty parent, so the current folder is listed.
  DIR* dir = ::opendir(parent.empty() ? "." : parent.c_str());
  if (!dir) return found;
  const std::string name = final_dir.filename().native();
  while (dirent* entry = ::readdir(dir))
    if (is_set_aside_of(entry->d_name, name)) found.push_back(parent / entry->d_name);
  ::closedir(dir);
  return found;
}

std::vector<std::filesystem::path> put_back_set_aside(const std::filesystem::path& final_dir) {
  std::vector<std::filesystem::path> found = set_aside_folders(final_dir);
  struct stat st;
  // Nothing moves when nothing lies aside, when something stands at final_dir, or when lstat fails
  // other than with ENOENT.
  if (found.empty() || ::lstat(final_dir.c_str(), &st) == 0 || errno != ENOENT) return found;
  // A rename stamps the folder's change time: the newest is the build set aside last.
  auto newest = found.end();
  struct timespec newest_time{};
  for (auto it = found.begin(); it != found.end(); ++it) {
    if (::lstat(it->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (newest == found.end() || st.st_ctim.tv_sec > newest_time.tv_sec ||
        (st.st_ctim.tv_sec == newest_time.tv_sec && st.st_ctim.tv_nsec > newest_time.tv_nsec)) {
      newest = it;
      newest_time = st.st_ctim;
    }
  }
  // If this rename fails, the newest stays in the answered list with the other leftovers.
  if (newest != found.end() && rename_no_replace(*newest, final_dir) == 0) found.erase(newest);
  return found;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> replace_error(const std::error_code& removal) {
  if (!removal) return std::nullopt;
  return "Could not replace the old version: " + core::os_error_text(removal);
}

std::expected<std::optional<std::filesystem::path>, std::string> swap_into_place(const std::filesystem::path& staging,
                                                                                 const std::filesystem::path& final_dir,
                                                                                 const AsideRefusal& refusal) {
  std::optional<std::filesystem::path> aside;
  if (path_exists(final_dir)) {
    auto moved = set_aside(final_dir);
    if (moved) {
      aside = *moved;
    } else if (moved.error().value() != ENOENT) {  // gone meanwhile: nothing to set aside
      return std::unexpected(*replace_error(moved.error()));
    }
  }
  if (aside) {
    if (auto refused = refusal(*aside)) {
      (void)rename_no_replace(*aside, final_dir);
      return std::unexpected(*refused);
    }
  }
  if (int err = rename_no_replace(staging, final_dir)) {
    // The put-back's failure is ignored; the old build then stays at its aside path.
    if (aside) (void)rename_no_replace(*aside, final_dir);
    return std::unexpected(core::os_error_text(err));
  }
  return aside;
}

}  // namespace install
