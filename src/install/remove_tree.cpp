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

int remove_at(int parent, const char* name);

// Empties the folder open at `fd`; `fd` stays open.
int remove_contents(int fd) {
  core::UniqueFd listing(::dup(fd));
  if (!listing) return errno;
  DIR* d = ::fdopendir(listing.get());
  if (!d) return errno;
  listing.release();  // closedir closes it
  // Listed whole first: entries removed while a listing runs may confuse it.
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err) return err;
  for (const auto& name : names)
    if (int e = remove_at(fd, name.c_str())) return e;
  return 0;
}

int remove_at(int parent, const char* name) {
  struct stat st;
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  int flags = 0;
  if (S_ISDIR(st.st_mode)) {
    if (core::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); fd) {
      if (int err = remove_contents(fd.get())) return err;
      flags = AT_REMOVEDIR;
    } else if (errno == ENOENT) {
      return 0;
    } else if (errno != ENOTDIR && errno != ELOOP) {  // else: a link now stands there
      return errno;
    }
  }
  if (::unlinkat(parent, name, flags) == 0 || errno == ENOENT) return 0;
  return errno;
}

}  // namespace

std::error_code remove_tree(const std::filesystem::path& path) {
  if (int err = remove_at(AT_FDCWD, path.c_str())) return {err, std::system_category()};
  return {};
}

}  // namespace install
