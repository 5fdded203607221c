/*
 * Picks the file a game folder should launch. find_executable first tries the launch hint through
 * from_hint, either directly under the folder or under one of its immediate subfolders. Failing
 * that, Walk scans the tree, drops names by suffix and by k_excluded, and checks the remaining
 * files for an ELF header. It scores each candidate and keeps the highest. exe_relative_path then
 * compares component lists to turn the chosen path into a '/'-separated path relative to the
 * folder.
 */
#include "install/find_executable.h"

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cwctype>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"
#include "core/unique_fd.h"
#include "install/safe_join.h"

namespace install {

namespace {

// Entries of the top folder are depth 1, so subfolders are entered while their entries stay at
// depth 4 or less.
constexpr int k_max_depth = 4;

// Matched as substrings of the lowercased name, so "gamesetup.x86_64" is dropped because of
// "setup".
constexpr std::array<std::string_view, 12> k_excluded = {
    "unins", "crash",  "unitycrashhandler", "vc_redist",           "vcredist", "dxsetup", "dotnet",
    "setup", "update", "install",           "notification_helper", "uploader",
};

// stat follows links: true for any existing object, a folder included, and false for a dangling
// link.
bool path_exists(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Unicode lower case, code point by code point; expects valid UTF-8.
std::string lower(std::string_view text) {
  // Created once, on the first call; when the locale is unavailable this is 0 and non-ASCII code
  // points pass through unchanged.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(core::ascii_lower(static_cast<char>(c)));
      ++i;
      continue;
    }
    // The lead byte gives the sequence length, and the mask keeps its payload bits; "É" (C3 89)
    // gives cp 0xC9, which lowers to 0xE9 and is written back as C3 A9.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (n == 4 ? 0x07 : n == 3 ? 0x0F : 0x1F);
    // Stops at the end of the text, so a sequence cut short yields fewer payload bits instead of
    // reading past it.
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    char32_t lo = utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8)) : cp;
    if (lo < 0x80) {
      out.push_back(static_cast<char>(lo));
    } else if (lo < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (lo >> 6)));
      out.push_back(static_cast<char>(0x80 | (lo & 0x3F)));
    } else if (lo < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (lo >> 12)));
      out.push_back(static_cast<char>(0x80 | ((lo >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (lo & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (lo >> 18)));
      out.push_back(static_cast<char>(0x80 | ((lo >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((lo >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (lo & 0x3F)));
    }
    i += n;
  }
  return out;
}

// An executable ELF or a position-independent one (type 3); byte order, class and
// machine are not looked at.
bool looks_like_elf_executable(const std::filesystem::path& p) {
  // O_NOFOLLOW makes the open fail on a link; O_NONBLOCK keeps the open from waiting on a FIFO.
  core::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return false;
  unsigned char head[18];
  std::size_t got = 0;
  // read may return fewer bytes than asked, so it loops; end of file or an error leaves got short
  // and the result false.
  while (got < sizeof head) {
    ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof head && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' &&
         (head[16] == 2 || head[16] == 3);
}

// Holds the slug-derived key and the best candidate so far; walk recurses and hands each regular
// file to consider.
struct Walk {
  std::string key;
  std::optional<std::filesystem::path> best;
  int best_score = INT_MIN;

  void consider(const std::filesystem::path& path, std::string_view raw_name, int depth) {
    std::string name = lower(core::utf8_lossy(raw_name));
    // These suffixes qualify without opening the file.
    bool by_name = ends_with(name, ".x86_64") || ends_with(name, ".appimage") || ends_with(name, ".sh");
    // Any name containing ".so", such as "lib.so.1", is dropped unless a launch suffix already
    // qualified it.
    if (!by_name && (contains(name, ".so") || ends_with(name, ".o") || ends_with(name, ".a"))) return;
    // Excluded names are dropped before any file is opened.
    for (std::string_view word : k_excluded)
      if (contains(name, word)) return;
    if (!by_name && !looks_like_elf_executable(path)) return;

    // Dropping '-', '_' and ' ' lets "My_Game.x86_64" match the key "mygame".
    std::string squeezed;
    for (char c : name)
      if (c != '-' && c != '_' && c != ' ') squeezed.push_back(c);
    // The key bonus outweighs up to three levels: "mygame.x86_64" at depth 1 scores 120, "run.sh"
    // at depth 2 scores 75, and a match at depth 4 (90) ties a non-match at depth 1.
    int score = (contains(squeezed, key) ? 130 : 100) - 10 * depth;
    if (ends_with(name, ".sh")) score -= 5;
    // Strict comparison: on a tie the entry seen first in readdir order stays.
    if (!best || score > best_score) {
      best = path;
      best_score = score;
    }
  }

  // The folder's entries sit at `depth`; links are neither entered nor taken as files.
  void walk(const std::filesystem::path& folder, int depth) {
    // An unreadable folder is skipped silently.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      std::filesystem::path p = folder / std::string(name);
      unsigned char type = e->d_type;
      // Some file systems leave the type unknown; lstat does not follow links, and anything
      // neither regular nor a folder is mapped to DT_LNK so that it is skipped.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG)
        consider(p, name, depth);
      else if (type == DT_DIR && depth < k_max_depth)
        walk(p, depth + 1);
    }
    ::closedir(d);
  }
};

// The first subfolder in readdir order holding the hint wins; stat follows links, so linked
// subfolders are tried too.
std::optional<std::filesystem::path> from_hint(const std::filesystem::path& dir, std::string_view hint) {
  if (auto p = safe_join(dir, hint); p && path_exists(*p)) return p;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::filesystem::path> found;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::filesystem::path sub = dir / std::string(name);
    struct stat st;
    if (::stat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (auto p = safe_join(sub, hint); p && path_exists(*p)) {
      found = std::move(p);
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Components as the system reads them: empty and '.' parts carry no meaning.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  if (!path.empty() && path.front() == '/') out.emplace_back("/");
  std::size_t i = 0;
  // Using <= lets the part after the last '/' be read.
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(i, end - i);
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    i = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> find_executable(const std::filesystem::path& dir, std::string_view hint,
                                                     std::string_view slug) {
  // The walk runs only when the hint is empty or names nothing that exists.
  if (!hint.empty())
    if (auto p = from_hint(dir, hint)) return p;

  Walk w;
  std::string key;
  for (char c : slug)
    if (c != '-') key.push_back(c);
  w.key = lower(core::utf8_lossy(key));
  // The folder's own entries sit at depth 1, matching the scores in consider.
  w.walk(dir, 1);
  return w.best;
}

std::optional<std::string> exe_relative_path(const std::optional<std::filesystem::path>& found,
                                             const std::filesystem::path& dir) {
  if (!found) return std::nullopt;
  auto path = components(found->native());
  auto base = components(dir.native());
  std::string rel;
  // A component-wise prefix test, so "/g/Games2/x" is not under "/g/Games"; when found equals dir,
  // rel stays "".
  if (base.size() <= path.size() && std::equal(base.begin(), base.end(), path.begin())) {
    for (std::size_t i = base.size(); i < path.size(); ++i) {
      if (!rel.empty()) rel.push_back('/');
      rel += path[i];
    }
  } else {
    rel = found->native();
  }
  // Backslashes inside names also become '/'.
  rel = core::utf8_lossy(rel);
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

}  // namespace install
