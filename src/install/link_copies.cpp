#include "install/link_copies.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os_error.h"
#include "core/unique_fd.h"
#include "install/extract_archive.h"
#include "install/safe_join.h"

namespace install::detail {

namespace {

// Enough for the chains that builds ship (libfoo.so -> libfoo.so.1 -> libfoo.so.1.2.3);
// a loop ends here too.
constexpr unsigned k_max_hops = 8;

void split(std::string_view text, std::vector<std::string_view>& out) {
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(i, end - i));
    i = end + 1;
  }
}

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

bool is_kind(const std::filesystem::path& path, mode_t kind) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

std::string link_key(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string_view> parts;
  split(slashed, parts);
  std::erase_if(parts, [](std::string_view p) { return p.empty() || p == "."; });
  return join(parts);
}

void LinkCopies::entry(std::string_view key, bool writes) {
  auto drop = [this](std::string_view at) {
    if (auto it = m_links.find(at); it != m_links.end()) m_links.erase(it);
  };
  for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
    drop(key.substr(0, slash));
  if (writes) drop(key);
}

void LinkCopies::add_symlink(std::string_view key, std::string_view target) {
  if (key.empty()) return;  // the staging folder itself stays a folder
  entry(key, false);
  std::string t(target);
  if (t.find('\0') != std::string::npos) t.clear();
  std::replace(t.begin(), t.end(), '\\', '/');  // as safe_join lays the names out
  m_links.insert_or_assign(std::string(key), std::move(t));
}

std::optional<std::string> LinkCopies::copy_hard_link(std::string_view key, std::string_view target) {
  bool copied = false;
  if (!key.empty() && safe_join(m_staging, target)) {
    std::string from = link_key(target);
    // Only a file written by an earlier entry: a symbolic link standing at that name is no
    // regular file of the archive.
    if (!from.empty() && from != key && !m_links.contains(from) && is_kind(m_staging / from, S_IFREG)) {
      if (auto err = copy(from, key)) return err;
      copied = true;
    }
  }
  entry(key, copied);
  return std::nullopt;
}

std::optional<std::string> LinkCopies::write_copies() {
  // Where a folder stands, a later entry made it (or an earlier one did): no file goes there.
  std::erase_if(m_links, [this](const auto& link) { return is_kind(m_staging / link.first, S_IFDIR); });
  for (const auto& [key, target] : m_links)
    if (auto from = resolve(key, target))
      if (auto err = copy(*from, key)) return err;
  return std::nullopt;
}

// Walks the target as the system would, one component at a time, with the archive's links
// standing in for the links that were never created. Answers the key of a regular file.
std::optional<std::string> LinkCopies::resolve(std::string_view key, std::string_view target) const {
  std::vector<std::string_view> at;
  split(key, at);
  at.pop_back();                       // the link's own folder
  std::vector<std::string_view> todo;  // components still to walk, last first
  auto follow = [&todo](std::string_view t) {
    if (t.empty() || t.front() == '/') return false;
    std::size_t from = todo.size();
    split(t, todo);
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(from), todo.end());
    return true;
  };
  if (!follow(target)) return std::nullopt;
  unsigned hops = 1;
  while (!todo.empty()) {
    std::string_view c = todo.back();
    todo.pop_back();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (at.empty()) return std::nullopt;  // above the staging folder
      at.pop_back();
      continue;
    }
    at.push_back(c);
    auto link = m_links.find(join(at));
    if (link == m_links.end()) continue;
    at.pop_back();
    if (++hops > k_max_hops || !follow(link->second)) return std::nullopt;
  }
  if (at.empty()) return std::nullopt;
  std::string found = join(at);
  if (!is_kind(m_staging / found, S_IFREG)) return std::nullopt;
  return found;
}

// A copy with the file's content, permission bits and modification time; a file already at
// `to` gives way, a folder there does not.
std::optional<std::string> LinkCopies::copy(const std::string& from, std::string_view to) const {
  const std::filesystem::path dest = m_staging / std::string(to);
  struct stat st;
  if (::lstat(dest.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    if (::unlink(dest.c_str()) != 0) return core::os_error_text(errno);
  }
  core::UniqueFd in(::open((m_staging / from).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in || ::fstat(in.get(), &st) != 0) return core::os_error_text(errno);
  core::UniqueFd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return core::os_error_text(errno);
  int err = copy_bytes(in.get(), out.get());
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (err == 0 && ::fchmod(out.get(), st.st_mode & 0777) != 0) err = errno;
  if (err == 0 && ::futimens(out.get(), times) != 0) err = errno;
  if (int closed = out.close(); err == 0) err = closed;
  if (err) return core::os_error_text(err);
  return std::nullopt;
}

}  // namespace install::detail
