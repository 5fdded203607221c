/*
 * Builds every launcher path inside a library folder from a slug and a build id, and parses two of
 * those name shapes back to their slug. slug_refusal and build_id_refusal keep those inputs from
 * naming another folder or a hidden entry, so built names parse back cleanly. remove_unfinished
 * clears a slug's staging folder and uses partial_file_slug to find its partial files, ignoring
 * every failure.
 */
#include "install/library_layout.h"

#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "core/text.h"
#include "install/remove_tree.h"

namespace install {

namespace fs = std::filesystem;

fs::path downloads_dir(const fs::path& library) { return library / ".parlune-downloads"; }

fs::path partial_file(const fs::path& library, std::string_view slug, std::string_view build_id) {
  std::string name;
  // Slug "moon" with build "a-b-c-d-e" gives "moon-a-b-c-d-e.part".
  name.append(slug).append("-").append(build_id).append(".part");
  return downloads_dir(library) / name;
}

fs::path staging_dir(const fs::path& library, std::string_view slug) {
  std::string name = ".";
  name.append(slug).append(".staging");
  return library / name;
}

fs::path game_dir(const fs::path& library, std::string_view slug) { return library / std::string(slug); }

namespace {
constexpr std::string_view k_set_aside = ".old-";
constexpr std::size_t k_token_digits = 8;
}  // namespace

fs::path set_aside_dir(const fs::path& library, std::string_view slug, std::string_view token) {
  std::string name = ".";
  name.append(slug).append(k_set_aside).append(token);
  return library / name;
}

std::optional<std::string_view> set_aside_owner(std::string_view name) {
  constexpr std::size_t k_tail = k_set_aside.size() + k_token_digits;
  // The tail is 13 characters (".old-" and 8 digits), so the name needs the dot, the tail and at
  // least one owner character. ".moon.old-0123abcd" (18) gives owner substr(1, 18-1-13) = "moon".
  if (name.size() <= 1 + k_tail || !name.starts_with('.')) return std::nullopt;
  std::string_view owner = name.substr(1, name.size() - 1 - k_tail);
  std::string_view rest = name.substr(1 + owner.size());
  // The owner's length is fixed by the tail, so rest is exactly the last 13 characters.
  if (!rest.starts_with(k_set_aside)) return std::nullopt;
  for (char c : rest.substr(k_set_aside.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return owner;
}

// A name that is no set-aside gives nullopt, which never equals a slug.
bool is_set_aside_of(std::string_view name, std::string_view slug) { return set_aside_owner(name) == slug; }

std::optional<std::string> slug_refusal(std::string_view slug) {
  // An embedded NUL would cut the name short once it reaches the system as a C string.
  if (slug.empty() || slug.front() == '.' || slug.find('/') != slug.npos || slug.find('\0') != slug.npos)
    return "Can’t install “" + core::utf8_lossy(slug) + "”: that is not a usable game folder name.";
  return std::nullopt;
}

std::optional<std::string> build_id_refusal(std::string_view build_id) {
  if (build_id.find('/') != build_id.npos || build_id.find('\0') != build_id.npos)
    return "Can’t install build “" + core::utf8_lossy(build_id) + "”: that is not a usable file name.";
  return std::nullopt;
}

std::optional<std::string> partial_file_slug(std::string_view name) {
  constexpr std::string_view ext = ".part";
  if (name.size() < ext.size() || !name.ends_with(ext)) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - ext.size());
  // The slug ends where the fifth '-' from the end stands; fewer than five dashes
  // means five pieces or fewer.
  std::size_t cut = stem.size();
  // Stem "moon-1-2-3-4-5": the five rfind steps stop at the dash before 5, 4, 3, 2 and 1, leaving
  // cut = 4 and slug "moon". The cut == 0 check keeps cut - 1 from wrapping around to a search of
  // the whole stem.
  for (int dashes = 0; dashes < 5; ++dashes) {
    if (cut == 0) return std::nullopt;
    cut = stem.rfind('-', cut - 1);
    if (cut == stem.npos) return std::nullopt;
  }
  return std::string(stem.substr(0, cut));
}

void remove_partial_files(const fs::path& downloads, std::string_view slug, const fs::path& keep) {
  DIR* dir = ::opendir(downloads.c_str());
  if (!dir) return;
  std::vector<fs::path> doomed;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    auto owner = partial_file_slug(core::utf8_lossy(raw));
    if (!owner || *owner != slug) continue;
    fs::path path = downloads / std::string(raw);
    // keep spares the part file a download still writes to.
    if (!keep.empty() && path == keep) continue;
    doomed.push_back(std::move(path));
  }
  ::closedir(dir);
  // Unlinking waits until closedir, so deletions never happen during the directory listing; each
  // result is ignored.
  for (const auto& path : doomed) ::unlink(path.c_str());
}

void remove_unfinished(const fs::path& library, std::string_view slug) {
  remove_partial_files(downloads_dir(library), slug);
  (void)remove_tree(staging_dir(library, slug));
}

}  // namespace install
