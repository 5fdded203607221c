#include "install/dir_size.h"

#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/unique_fd.h"

namespace install {

std::uint64_t dir_size(const std::filesystem::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;

  // Paths, not open handles, wait on the stack: a deep tree costs memory, never descriptors.
  std::uint64_t total = 0;
  std::vector<std::string> pending{dir.native()};
  bool top = true;
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    // Below the top, a folder swapped for a link meanwhile is not entered.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW);
    top = false;
    core::UniqueFd owned(::open(folder.c_str(), flags));
    if (!owned) continue;
    DIR* d = ::fdopendir(owned.get());
    if (!d) continue;
    int fd = owned.release();  // closed with the listing
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode))
        total += static_cast<std::uint64_t>(st.st_size);
      else if (S_ISDIR(st.st_mode))
        pending.push_back(folder + "/" + e->d_name);
    }
    ::closedir(d);
  }
  return total;
}

}  // namespace install
