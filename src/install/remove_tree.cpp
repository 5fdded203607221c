#include "install/remove_tree.h"

#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/unique_fd.h"

namespace install {

namespace {

constexpr mode_t k_owner_all = 0700;

int remove_at(int parent, const char* name, std::string_view last);

// Empties the folder open at `fd`, `last` after the rest; `fd` stays open.
int remove_contents(int fd, std::string_view last) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  // Without owner write and search nothing in it could be removed. A refusal (a folder
  // of someone else's) shows as the removal's own error below.
  if ((st.st_mode & k_owner_all) != k_owner_all) (void)::fchmod(fd, (st.st_mode | k_owner_all) & 07777);
  core::UniqueFd listing(::dup(fd));
  if (!listing) return errno;
  DIR* d = ::fdopendir(listing.get());
  if (!d) return errno;
  listing.release();  // closedir closes it
  // Listed whole first: entries removed while a listing runs may confuse it.
  std::vector<std::string> names;
  bool has_last = false;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!last.empty() && name == last)
      has_last = true;
    else
      names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err) return err;
  for (const auto& name : names)
    if (int e = remove_at(fd, name.c_str(), {})) return e;
  if (has_last) return remove_at(fd, std::string(last).c_str(), {});
  return 0;
}

// Opens the folder `name` in `parent` for listing into `out`; one its owner may not read
// is given owner read, write and search first. Answers 0 or the errno.
int open_folder(int parent, const char* name, core::UniqueFd& out) {
  out.reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (out) return 0;
  if (errno != EACCES) return errno;
  core::UniqueFd path(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!path || ::fstat(path.get(), &st) != 0) return EACCES;
  // fchmod refuses a path descriptor; its name in /proc reaches that very folder.
  const std::string self = "/proc/self/fd/" + std::to_string(path.get());
  if (::chmod(self.c_str(), (st.st_mode | k_owner_all) & 07777) != 0) return EACCES;
  out.reset(::openat(path.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return out ? 0 : errno;
}

int remove_at(int parent, const char* name, std::string_view last) {
  struct stat st;
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  int flags = 0;
  if (S_ISDIR(st.st_mode)) {
    core::UniqueFd fd;
    if (int err = open_folder(parent, name, fd); err == 0) {
      if (int failed = remove_contents(fd.get(), last)) return failed;
      flags = AT_REMOVEDIR;
    } else if (err == ENOENT) {
      return 0;
    } else if (err != ENOTDIR && err != ELOOP) {  // else: a link now stands there
      return err;
    }
  }
  if (::unlinkat(parent, name, flags) == 0 || errno == ENOENT) return 0;
  return errno;
}

}  // namespace

std::error_code remove_tree(const std::filesystem::path& path, std::string_view last) {
  if (int err = remove_at(AT_FDCWD, path.c_str(), last)) return {err, std::system_category()};
  return {};
}

}  // namespace install
