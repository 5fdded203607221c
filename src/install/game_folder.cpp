/*
 * Decides which folders the launcher may treat as its own. lies_below, record_folder and the first
 * test of same_folder compare path text component by component, without touching the file system.
 * same_folder falls back to device and inode. is_launchers_folder accepts a folder that holds the
 * marker or lies below the library, and remove_game_folder passes the marker name to remove_tree.
 */
#include "install/game_folder.h"

#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "install/extract_archive.h"
#include "install/remove_tree.h"
#include "install/swap.h"

namespace install {

namespace {

// Path components as the path's text gives them: runs of '/' are one separator, a
// trailing '/' adds nothing, "." is dropped except at the start of a relative path.
std::vector<std::string_view> components(const std::string& text) {
  // "./a//b/" gives {".", "a", "b"}, while "a/./b" gives {"a", "b"}.
  std::vector<std::string_view> out;
  std::string_view rest = text;
  if (rest.starts_with('/')) out.emplace_back("/");
  bool first = true;
  while (!rest.empty()) {
    std::size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == rest.npos ? std::string_view{} : rest.substr(cut + 1);
    if (part.empty()) continue;
    // A leading "." survives only as the first part of a relative path; after a "/" element out is
    // no longer empty.
    if (part == "." && !(first && out.empty())) continue;
    first = false;
    out.push_back(part);
  }
  return out;
}

}  // namespace

bool lies_below(const std::filesystem::path& dir, const std::filesystem::path& library) {
  auto d = components(dir.native());
  auto l = components(library.native());
  // dir must have more components, so the library itself is not below itself: "/g/Games/x" under
  // "/g/Games" compares 4 against 3.
  if (d.size() <= l.size()) return false;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (d[i] != l[i]) return false;
  // A ".." past the library could climb back out, as "/g/Games/../etc" would.
  for (std::size_t i = l.size(); i < d.size(); ++i)
    if (d[i] == "..") return false;
  return true;
}

std::filesystem::path record_folder(const std::string& dir) {
  std::string text = dir;
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Only when the texts differ are both stat'ed, links followed; a path that does not exist gives
  // false.
  if (components(a.native()) == components(b.native())) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool holds_marker(const std::filesystem::path& dir) { return path_exists(dir / std::string(k_marker_name)); }

bool is_launchers_folder(const std::filesystem::path& dir, const std::filesystem::path& library) {
  return holds_marker(dir) || lies_below(dir, library);
}

std::error_code remove_game_folder(const std::filesystem::path& dir) { return remove_tree(dir, k_marker_name); }

}  // namespace install
