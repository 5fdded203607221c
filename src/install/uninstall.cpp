#include "install/uninstall.h"

#include <vector>

#include "core/os_error.h"
#include "install/library_layout.h"
#include "install/remove_tree.h"
#include "install/swap.h"

namespace install {

namespace {

// Path components as the path's text gives them: runs of '/' are one separator, a
// trailing '/' adds nothing, "." is dropped except at the start of a relative path.
std::vector<std::string_view> components(const std::string& text) {
  std::vector<std::string_view> out;
  std::string_view rest = text;
  if (rest.starts_with('/')) out.emplace_back("/");
  bool first = true;
  while (!rest.empty()) {
    std::size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == rest.npos ? std::string_view{} : rest.substr(cut + 1);
    if (part.empty()) continue;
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
  if (d.size() <= l.size()) return false;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (d[i] != l[i]) return false;
  for (std::size_t i = l.size(); i < d.size(); ++i)
    if (d[i] == "..") return false;
  return true;
}

std::expected<void, std::string> uninstall(store::Store& store, const IsRunning& is_running, const std::string& slug) {
  if (is_running(slug)) return std::unexpected("Close the game first.");

  auto record = store.installed.with([&](auto& map) -> std::optional<store::Installed> {
    auto it = map.find(slug);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (!record) return {};

  std::filesystem::path dir = record->dir;
  if (path_exists(dir / ".parlune") || lies_below(dir, store.library_dir())) {
    if (auto ec = remove_tree(dir)) return std::unexpected("Could not delete files: " + core::os_error_text(ec));
    // An update cut short leaves the old build beside the folder.
    remove_set_aside((dir.has_filename() ? dir : dir.parent_path()).parent_path(), slug);
  }

  store.update_installed([&](store::InstalledMap& map) { map.erase(slug); });
  return {};
}

}  // namespace install
