#include "install/shipped_files.h"

#include <cerrno>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs.h"
#include "core/unique_fd.h"
#include "install/extract_archive.h"
#include "install/swap.h"

namespace install {

namespace fs = std::filesystem;

namespace {

// The launcher's own files in a game folder: never part of a build, never carried over.
bool is_launchers_entry(std::string_view rel) { return rel == k_marker_name || rel == k_shipped_list_name; }

std::string join(const std::string& rel, std::string_view name) {
  return rel.empty() ? std::string(name) : rel + "/" + std::string(name);
}

// The names in `dir`, or nothing when it cannot be listed whole.
std::optional<std::vector<std::string>> names_in(const fs::path& dir) {
  core::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  DIR* d = ::fdopendir(fd.get());
  if (!d) return std::nullopt;
  fd.release();  // closed with the listing
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err) return std::nullopt;
  return names;
}

std::optional<std::string> read_all(const fs::path& file) {
  core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Which entries of the old folder its build shipped.
class Shipped {
 public:
  explicit Shipped(const fs::path& old_dir) {
    if (auto list = read_all(old_dir / std::string(k_shipped_list_name))) {
      std::size_t start = 0;
      for (std::size_t end = list->find('\0'); end != std::string::npos; end = list->find('\0', start)) {
        m_paths.insert(list->substr(start, end - start));
        start = end + 1;
      }
      m_by_list = true;
      return;
    }
    struct stat st;
    if (::lstat((old_dir / std::string(k_marker_name)).c_str(), &st) == 0) m_marker_time = st.st_mtim;
  }

  // A folder counts as shipped when it is only to be looked into. By time, every folder
  // is: its time tells only that something in it changed, not who made it.
  bool operator()(const std::string& rel, const struct stat& st) const {
    if (m_by_list) return m_paths.contains(rel);
    return !m_marker_time || S_ISDIR(st.st_mode) || !newer(st.st_mtim, *m_marker_time);
  }

 private:
  bool m_by_list = false;
  std::unordered_set<std::string> m_paths;
  std::optional<struct timespec> m_marker_time;
};

}  // namespace

void write_shipped_list(const fs::path& folder) {
  std::string list;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string rel = std::move(pending.back());
    pending.pop_back();
    auto names = names_in(rel.empty() ? folder : folder / rel);
    if (!names) return;  // a list with gaps would let an update carry the build's own files
    for (const auto& name : *names) {
      const std::string path = join(rel, name);
      if (is_launchers_entry(path)) continue;
      list.append(path).push_back('\0');
      struct stat st;
      if (::lstat((folder / path).c_str(), &st) != 0) return;
      if (S_ISDIR(st.st_mode)) pending.push_back(path);
    }
  }
  const fs::path file = folder / std::string(k_shipped_list_name);
  // A file of that name from the build gives way, as for the marker; a folder does not.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return;
  core::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return;
  bool ok = detail::write_all(fd.get(), list.data(), list.size()) == 0;
  if (fd.close() != 0 || !ok) ::unlink(file.c_str());
}

bool carry_unshipped(const fs::path& old_dir, const fs::path& new_dir) {
  const Shipped shipped(old_dir);
  bool all = true;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string rel = std::move(pending.back());
    pending.pop_back();
    auto names = names_in(rel.empty() ? old_dir : old_dir / rel);
    if (!names) {
      all = false;
      continue;
    }
    for (const auto& name : *names) {
      const std::string path = join(rel, name);
      if (is_launchers_entry(path)) continue;
      struct stat st, in_new;
      if (::lstat((old_dir / path).c_str(), &st) != 0) {
        all = all && errno == ENOENT;
        continue;
      }
      const bool ours = shipped(path, st);
      const bool taken = ::lstat((new_dir / path).c_str(), &in_new) == 0;
      // A folder of either build may hold what the game wrote in it.
      if (S_ISDIR(st.st_mode) && (ours || (taken && S_ISDIR(in_new.st_mode)))) {
        pending.push_back(path);
        continue;
      }
      if (ours || taken) continue;
      if ((!rel.empty() && core::create_dir_all(new_dir / rel)) || rename_no_replace(old_dir / path, new_dir / path))
        all = false;
    }
  }
  return all;
}

}  // namespace install
