/*
 * Tests how find_executable picks a game's launch file from a folder tree and how
 * exe_relative_path turns that pick into text relative to the game folder. Each case builds its
 * files in a fresh TempDir through put, then calls chosen, which chains both calls, so each
 * expectation is a relative string, or nullopt when no file qualifies. The cases cover the slug
 * key, depth, shell scripts, excluded names, libraries, ELF types and the walk's depth limit, then
 * ties, links, hints and that the search changes nothing on disk.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "install/find_executable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The first 18 bytes of an ELF file: magic, class, byte order, then the type field.
std::string elf(unsigned char type, bool big_endian = false) {
  // The header is built byte by byte so a case can vary the type and the byte order; 18 header
  // bytes plus 46 zero bytes make 64 in all, though a later case shows 18 bytes already qualify.
  std::string h =
      "\x7f"
      "ELF";
  h += '\x02';                        // 64-bit
  h += big_endian ? '\x02' : '\x01';  // byte order
  h += '\x01';
  h.append(9, '\0');
  // The two-byte type field follows the chosen byte order, so elf(2, true) puts the value in the
  // other byte; the ELF-types case expects that file to be passed over too.
  if (big_endian) {
    h += '\0';
    h += static_cast<char>(type);
  } else {
    h += static_cast<char>(type);
    h += '\0';
  }
  return h + std::string(46, '\0');
}
const std::string k_exec = elf(2);
const std::string k_pie = elf(3);

void put(const fs::path& root, const std::string& rel, const std::string& bytes) {
  fs::create_directories((root / rel).parent_path());
  write_file(root / rel, bytes);
}

// A nullopt from the search stays nullopt; a found path comes back relative to dir, as the
// ExeRelativePath cases check.
std::optional<std::string> chosen(const fs::path& dir, std::string_view hint, std::string_view slug) {
  return install::exe_relative_path(install::find_executable(dir, hint, slug), dir);
}

// Names come in readdir's own order, unsorted, which is the order the tie test compares against.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = ::readdir(d))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

}  // namespace

// The scores in the descriptions fit one rule: 130, less 10 per level of depth, less 30 when the
// name lacks the slug's key, less 5 for a .sh script. In the first case SpaceRocks.x86_64 at depth
// 1 is 120, space_rocks.sh is 115 and bin/launcher is 130 - 20 - 30 = 80. The key matches
// regardless of case and of '-', '_' and spaces.
TEST(FindExecutable, ScoresDecide) {
  struct File {
    std::string path, bytes;
  };
  struct Case {
    std::string what, slug;
    std::vector<File> files;
    std::optional<std::string> want;
  } cases[] = {
      {"the example: 120 beats 115 and 80",
       "space-rocks",
       {{"bin/launcher", k_exec}, {"space_rocks.sh", "#!/bin/sh"}, {"SpaceRocks.x86_64", "anything"}},
       "SpaceRocks.x86_64"},
      {"key in a shell script at depth 1 (115) beats an ELF with no key (80)",
       "space-rocks",
       {{"bin/launcher", k_exec}, {"space_rocks.sh", "#!/bin/sh"}},
       "space_rocks.sh"},
      {"key at depth 2 (110) beats no key at depth 1 (90)",
       "space-rocks",
       {{"start", k_pie}, {"bin/Space Rocks", k_exec}},
       "bin/Space Rocks"},
      {"key at depth 4 (90) beats a script without it at depth 1 (85)",
       "space-rocks",
       {{"run.sh", "#!/bin/sh"}, {"a/b/c/space-rocks", k_exec}},
       "a/b/c/space-rocks"},
      {"a script loses 5 to an executable at the same depth",
       "space-rocks",
       {{"d/spacerocks.sh", "#!/bin/sh"}, {"e/SPACEROCKS.AppImage", "x"}},
       "e/SPACEROCKS.AppImage"},
      {"an empty slug gives every candidate the base 130: 115 beats 110",
       "",
       {{"bin/space-rocks", k_exec}, {"run.sh", "#!/bin/sh"}},
       "run.sh"},
      {"the same files with the slug: 110 beats 85",
       "space-rocks",
       {{"bin/space-rocks", k_exec}, {"run.sh", "#!/bin/sh"}},
       "bin/space-rocks"},
      {"Unicode lower case", "café", {{"other.x86_64", "x"}, {"d/CAFÉ.x86_64", "x"}}, "d/CAFÉ.x86_64"},
      {"excluded names are never chosen",
       "game",
       {{"UnityCrashHandler64", k_exec},
        {"setup_helper", k_exec},
        {"unins000", k_exec},
        {"game-updater", k_exec},
        {"vc_redist.x64.sh", "x"},
        {"Notification_Helper", k_exec}},
       std::nullopt},
      {"libraries and objects are no candidates",
       "game",
       {{"lib/libgame.so.1", k_exec}, {"game.so", k_exec}, {"game.o", k_exec}, {"libgame.a", k_exec}},
       std::nullopt},
      {"ELF types and short files",
       "game",
       {{"game-rel", elf(1)},
        {"game-core", elf(4)},
        {"game-be", elf(2, true)},
        {"game-short", k_exec.substr(0, 17)},
        {"game-text", "#!/bin/sh\necho not elf at all\n"}},
       std::nullopt},
      {"exactly 18 bytes are enough", "game", {{"game", k_exec.substr(0, 18)}}, "game"},
      {"depth 5 is beyond the walk", "game", {{"a/b/c/d/game", k_exec}}, std::nullopt},
      {"depth 4 is not", "game", {{"a/b/c/game", k_exec}}, "a/b/c/game"},
  };
  // A new TempDir per case keeps earlier files out of the walk; the hint is empty so the walk
  // alone decides.
  for (const auto& c : cases) {
    TempDir tmp;
    for (const auto& f : c.files) put(tmp.path(), f.path, f.bytes);
    EXPECT_EQ(chosen(tmp.path(), "", c.slug), c.want) << c.what;
  }
}

TEST(FindExecutable, OnEqualScoresTheFirstMetStays) {
  TempDir tmp;
  for (const char* name : {"alpha.x86_64", "beta.x86_64", "gamma.x86_64", "delta.x86_64"}) put(tmp.path(), name, "x");
  // All four names lack the key and sit at depth 1, so each scores 90; the first one readdir
  // yields is kept, since an equal score never replaces the one already held.
  EXPECT_EQ(chosen(tmp.path(), "", "game"), listing(tmp.path()).front());
}

TEST(FindExecutable, LinksAreNotWalked) {
  TempDir tmp, outside;
  put(tmp.path(), "real/x/game.x86_64", "x");                          // 100
  put(outside.path(), "game.x86_64", "x");                             // 110 through the folder link
  fs::create_symlink("real/x/game.x86_64", tmp / "game-link.x86_64");  // 120 if it counted
  fs::create_symlink(outside.path(), tmp / "linked-folder");
  // Links are neither counted nor descended: the file link would score 120 and the folder link's
  // target 110, yet the real file at depth 3 with 100 wins.
  EXPECT_EQ(chosen(tmp.path(), "", "game"), "real/x/game.x86_64");
  // The hint may name a link; it is taken as it is.
  EXPECT_EQ(chosen(tmp.path(), "game-link.x86_64", "game"), "game-link.x86_64");
}

// A hint is tried under the game folder, then under a top-level folder; an absolute hint, one with
// a '..' component, or one that names nothing falls back to the walk, whose best pick here is
// best.x86_64.
TEST(FindExecutable, Hints) {
  TempDir tmp;
  put(tmp.path(), "Game-1.2/bin/game", "#!/bin/sh");
  put(tmp.path(), "Game-1.2/tools/other.x86_64", "x");
  put(tmp.path(), "best.x86_64", "x");
  struct Case {
    std::string hint;
    std::optional<std::string> want;
  } cases[] = {
      {"bin/game", "Game-1.2/bin/game"},   // under a top-level folder
      {"bin\\game", "Game-1.2/bin/game"},  // backslashes as '/'
      {"Game-1.2/bin/game", "Game-1.2/bin/game"},
      {"tools", "Game-1.2/tools"},      // a folder counts
      {".", ""},                        // the game folder itself
      {"/usr/bin/env", "best.x86_64"},  // refused: the walk decides
      {"../other-game/run", "best.x86_64"},
      {"a/../b", "best.x86_64"},
      {"Game-1.2/../best.x86_64", "best.x86_64"},
      {"missing", "best.x86_64"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(tmp.path(), c.hint, "game"), c.want) << c.hint;

  // Found directly in the game folder before any top-level folder is looked at.
  put(tmp.path(), "bin/game", "direct");
  // With bin/game now directly under the game folder it wins over Game-1.2/bin/game, though its
  // content is no executable: a hint that resolves is not scored.
  EXPECT_EQ(chosen(tmp.path(), "bin/game", "game"), "bin/game");
  EXPECT_EQ(chosen(tmp.path(), "bin\\game", "game"), "bin/game");
}

TEST(FindExecutable, WritesNothing) {
  TempDir tmp;
  put(tmp.path(), "a/game", k_exec);
  put(tmp.path(), "b/run.sh", "#!/bin/sh");
  std::set<std::string> before;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path())) before.insert(e.path().string());
  // The hint names nothing, so the walk picks a/game at 110 over b/run.sh at 130 - 20 - 30 - 5 =
  // 75.
  auto found = install::find_executable(tmp.path(), "nothing", "game");
  ASSERT_TRUE(found);
  std::set<std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path())) after.insert(e.path().string());
  EXPECT_EQ(before, after);
  // The pick keeps its owner execute bit off: the search only reports, it prepares nothing.
  EXPECT_EQ(fs::status(tmp / "a/game").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(ExeRelativePath, Cases) {
  const fs::path dir = "/lib/game";
  struct Case {
    std::optional<fs::path> found;
    std::optional<std::string> want;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {fs::path("/lib/game"), ""},
      {fs::path("/lib/game/"), ""},
      {fs::path("/lib/game/bin/run"), "bin/run"},
      {fs::path("/lib/game/./bin//run"), "bin/run"},
      {fs::path("/lib/gamer/run"), "/lib/gamer/run"},  // a prefix of the text is not a folder
      {fs::path("/elsewhere/run"), "/elsewhere/run"},
      {fs::path("/lib/game/odd\\name"), "odd/name"},
      {fs::path("/lib/game/bad\xff"), "bad\xef\xbf\xbd"},
  };
  // The folder itself gives the empty string and paths are compared after normalising, so './' and
  // '//' drop out; a path outside dir, even one sharing only a text prefix, comes back whole; a
  // backslash becomes '/' and a byte that is not valid UTF-8 becomes the replacement character.
  for (const auto& c : cases) {
    EXPECT_EQ(install::exe_relative_path(c.found, dir), c.want) << (c.found ? c.found->string() : "nothing");
  }
  // A trailing slash on dir gives the same result.
  EXPECT_EQ(install::exe_relative_path(fs::path("/lib/game/x"), "/lib/game/"), "x");
}
