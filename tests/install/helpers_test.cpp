/*
 * Tests the installer's small helpers one at a time, mostly on real trees built in a TempDir,
 * checking what is left on disk afterwards. The partial-file, layout and set-aside cases fix the
 * naming rules that tie download files and sibling folders to one slug. The swap and shipped-files
 * tests follow an update: the new build is renamed into place, the old folder is set aside or put
 * back on failure, and files the old build never shipped are carried over. Errors are strings that
 * end in the OS error number.
 */
#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/unique_fd.h"
#include "install/dir_size.h"
#include "install/download_build.h"
#include "install/library_layout.h"
#include "install/manifest.h"
#include "install/progress.h"
#include "install/remove_tree.h"
#include "install/shipped_files.h"
#include "install/status_reason.h"
#include "install/swap.h"
#include "install/undeletable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using core::Json;
using testing_support::TempDir;
using testing_support::write_file;

namespace {
// Five '-'-separated groups, the shape partial_file_slug expects at the end of a name.
const std::string k_build = "0b1c2d3e-aaaa-bbbb-cccc-0123456789ab";
}

TEST(PartialFiles, FiveGroupRule) {
  struct Case {
    std::string name;
    std::optional<std::string> slug;
  };
  // A name counts only if it ends in '.part', in lower case, and its stem splits on '-' into at
  // least six pieces; the last five are the build id and everything before them, dashes included,
  // is the slug. So 'space-race-' plus the id gives 'space-race', and 'a-b-c-d-e.part' with just
  // five pieces gives none.
  const Case cases[] = {
      {"space-race-" + k_build + ".part", "space-race"},
      {"doom-" + k_build + ".part", "doom"},
      {"-a-b-c-d-e.part", ""},           // six pieces, the first empty
      {"a-b-c-d-e.part", std::nullopt},  // five pieces
      {"game-42.part", std::nullopt},
      {"doom-" + k_build + ".PART", std::nullopt},
      {"doom-" + k_build, std::nullopt},
      {".part", std::nullopt},
      {"x--b-c-d-e.part", "x"},  // empty pieces count
  };
  for (const auto& c : cases) EXPECT_EQ(install::partial_file_slug(c.name), c.slug) << c.name;
}

TEST(PartialFiles, RemovesOnlyThisSlugsFilesAndKeepsTheCurrentOne) {
  TempDir dir;
  // older and current both parse to slug 'space'; current survives only because it is passed as
  // the file to keep, while other parses to 'space-race' and unrelated to no slug at all.
  const fs::path older = dir / ("space-" + k_build + ".part");
  const fs::path current = dir / "space-1111-2222-3333-4444-5555.part";
  const fs::path other = dir / ("space-race-" + k_build + ".part");
  const fs::path unrelated = dir / "space-x.part";
  for (const auto& p : {older, current, other, unrelated}) write_file(p, "x");
  fs::create_directory(dir / ("space-" + std::string("9-9-9-9-9") + ".part"));  // a folder: left alone

  install::remove_partial_files(dir.path(), "space", current);

  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(current));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::is_directory(dir / "space-9-9-9-9-9.part"));
  install::remove_partial_files(dir / "missing", "space");  // no folder: nothing happens
}

TEST(LibraryLayout, NamesAndRefusals) {
  const fs::path lib = "/games";
  // Every name derives from the library root: partial files go in a hidden downloads folder as
  // slug-buildid.part, and staging and set-aside folders are dot-named siblings of the game
  // folder.
  EXPECT_EQ(install::downloads_dir(lib), "/games/.parlune-downloads");
  EXPECT_EQ(install::partial_file(lib, "doom", "b-1"), "/games/.parlune-downloads/doom-b-1.part");
  EXPECT_EQ(install::staging_dir(lib, "doom"), "/games/.doom.staging");
  EXPECT_EQ(install::game_dir(lib, "doom"), "/games/doom");
  EXPECT_EQ(install::set_aside_dir(lib, "doom", "0123abcd"), "/games/.doom.old-0123abcd");

  // Refused: empty, '.' and '..', any leading dot, a slash anywhere, and an embedded NUL, which is
  // why that string is built with an explicit length of 3. Dots elsewhere and non-ASCII letters
  // pass.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", ".x", "a/b", "/abs", std::string("a\0b", 3)})
    EXPECT_TRUE(install::slug_refusal(bad)) << bad;
  for (std::string good : {"doom", "space-race", "a..b", "x.", "über"})
    EXPECT_FALSE(install::slug_refusal(good)) << good;
  // The refusal is a sentence for the user, quoting the slug in typographic quotes.
  EXPECT_EQ(*install::slug_refusal(".."), "Can’t install “..”: that is not a usable game folder name.");

  // A build id is refused only for a slash or a NUL; the empty id passes.
  EXPECT_TRUE(install::build_id_refusal("a/b"));
  EXPECT_TRUE(install::build_id_refusal(std::string("a\0", 2)));
  EXPECT_FALSE(install::build_id_refusal(""));
  EXPECT_FALSE(install::build_id_refusal(k_build));
}

TEST(LibraryLayout, SetAsideNamesOfOneSlugOnly) {
  struct Case {
    const char* name;
    const char* slug;
    bool match;
  };
  // The suffix is read from the end, so in '.a.old-x.old-0123abcd' the slug is 'a.old-x', not 'a';
  // exactly eight characters must follow '.old-', uppercase is refused, and the leading dot is
  // required.
  const Case cases[] = {
      {".doom.old-0123abcd", "doom", true},
      {".doom.old-0123abcd", "do", false},
      {".doom-2.old-0123abcd", "doom", false},
      {".a.old-x.old-0123abcd", "a", false},
      {".a.old-x.old-0123abcd", "a.old-x", true},
      {".doom.old-0123abc", "doom", false},
      {".doom.old-0123abcde", "doom", false},
      {".doom.old-0123ABCD", "doom", false},
      {".doom.staging", "doom", false},
      {"doom.old-0123abcd", "doom", false},
      {"doom", "doom", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(install::is_set_aside_of(c.name, c.slug), c.match) << c.name << " of " << c.slug;
}

TEST(DirSize, CountsRegularFilesWithoutFollowingLinks) {
  TempDir dir;
  const fs::path game = dir / "game";
  fs::create_directories(game / "sub" / "deeper");
  write_file(game / "ten", "0123456789");
  write_file(game / "sub" / "deeper" / "five", "01234");
  // A big file outside, reached only through links.
  const fs::path big = dir / "big";
  {
    core::UniqueFd fd(::open(big.c_str(), O_WRONLY | O_CREAT, 0644));
    // ftruncate makes a 1 GiB file without writing it; if the link to it were followed, the total
    // would grow by 1073741824.
    ASSERT_EQ(::ftruncate(fd.get(), 1 << 30), 0);
  }
  fs::create_symlink(big, game / "link-to-big");
  fs::create_directory(dir / "outside");
  write_file(dir / "outside" / "f", "1234567");
  fs::create_directory_symlink(dir / "outside", game / "sub" / "link-to-folder");

  // 10 bytes in ten plus 5 in five make 15; the file link and the folder link add nothing.
  EXPECT_EQ(install::dir_size(game), 15u);
  EXPECT_EQ(install::dir_size(game / "ten"), 10u);
  // A missing path gives 0, not an error.
  EXPECT_EQ(install::dir_size(dir / "missing"), 0u);
  fs::create_directory_symlink(game, dir / "game-link");
  EXPECT_EQ(install::dir_size(dir / "game-link"), 15u);  // the folder itself may be a link
}

TEST(Manifest, ReadsEachKeyOnItsOwn) {
  // Each key is read on its own, so the numeric version empties only that field; the sha256 is
  // lowercased.
  auto m = install::read_manifest(Json::parse(R"({"url":"http://x/b.zip","buildId":"b","sha256":"ABCdef",
    "fileName":"game","archive":"zip","sizeBytes":1000,"launch":"bin/game","gameId":"g1","title":"T",
    "version":7})"));
  EXPECT_EQ(m.url, "http://x/b.zip");
  EXPECT_EQ(m.sha256, "abcdef");
  EXPECT_EQ(m.sizeBytes, 1000u);
  EXPECT_EQ(m.version, "");  // not a string
  EXPECT_EQ(m.launch, "bin/game");

  // sizeBytes must be a non-negative integer that fits 64 bits: negatives, fractions, even 1000.0
  // and 1e3, strings, null and 2^64 all read as 0, while 2^64 - 1 is kept.
  for (const char* size : {"-1", "1.5", "1000.0", "1e3", "\"1000\"", "null", "18446744073709551616"})
    EXPECT_EQ(install::read_manifest(Json::parse(std::string(R"({"sizeBytes":)") + size + "}")).sizeBytes, 0u) << size;
  EXPECT_EQ(install::read_manifest(Json::parse(R"({"sizeBytes":18446744073709551615})")).sizeBytes,
            18446744073709551615u);
  // Input that is not an object, including a default Json, gives empty fields.
  EXPECT_EQ(install::read_manifest(Json::parse("[1,2]")).url, "");
  EXPECT_EQ(install::read_manifest(Json()).sizeBytes, 0u);

  // json_string_field gives the empty string for a missing key, a value that is not a string, or a
  // value that is not an object.
  EXPECT_EQ(install::json_string_field(Json::parse(R"({"a":"x","b":1})"), "a"), "x");
  EXPECT_EQ(install::json_string_field(Json::parse(R"({"a":"x","b":1})"), "b"), "");
  EXPECT_EQ(install::json_string_field(Json("a"), "a"), "");
}

TEST(Progress, WireForm) {
  install::InstallProgress p{"doom", install::Phase::error, 1, 2, 3, "Bad “thing” – here"};
  // Keys come out in this fixed order, the phase as its lower-case name, and non-ASCII text as raw
  // UTF-8 rather than escaped.
  EXPECT_EQ(install::to_json_text(p),
            R"({"slug":"doom","phase":"error","received":1,"total":2,"bytesPerSec":3,"message":"Bad “thing” – here"})");
  // received keeps its full 64-bit range in the JSON number.
  install::InstallProgress big{"a", install::Phase::downloading, 18446744073709551615u, 0, 0, ""};
  EXPECT_EQ(
      install::to_json_text(big),
      R"({"slug":"a","phase":"downloading","received":18446744073709551615,"total":0,"bytesPerSec":0,"message":""})");
}

TEST(Download, ThrottleParsing) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t expected;
  };
  // Only decimal digits, optionally after one '+', that fit 64 bits give a value; a leading space,
  // '++', trailing letters, overflow or an unset variable all give 0, the same as "0".
  const Case cases[] = {
      {"1000", 1000},
      {"+1000", 1000},
      {"0", 0},
      {"-5", 0},
      {"", 0},
      {"+", 0},
      {"12a", 0},
      {"123456789012345678901", 0},
      {std::nullopt, 0},
      {" 5", 0},
      {"++5", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(install::parse_throttle(c.value), c.expected) << c.value.value_or("<unset>");
}

TEST(Download, RateAndStatusTexts) {
  // The rate is bytes over seconds, with seconds raised to at least 0.001: 1000 / 2.0 = 500, and 5
  // / 0.001 = 5000.
  EXPECT_EQ(install::download_rate(1000, 2.0), 500u);
  EXPECT_EQ(install::download_rate(5, 0.0), 5000u);  // at least a millisecond
  EXPECT_EQ(install::download_rate(0, 0.0), 0u);
  // With 2^64 - 1 bytes and the 0.001 floor the quotient would pass 64 bits, so the result is held
  // at the maximum.
  EXPECT_EQ(install::download_rate(18446744073709551615u, 0.0), 18446744073709551615u);

  // Each code is followed by its reason phrase; a code without one gets the placeholder text.
  EXPECT_EQ(install::status_text(404), "404 Not Found");
  EXPECT_EQ(install::status_text(416), "416 Range Not Satisfiable");
  EXPECT_EQ(install::status_text(599), "599 <unknown status code>");
}

TEST(RemoveTree, RemovesLinksNeverTheirTargets) {
  TempDir dir;
  fs::create_directories(dir / "keep" / "inner");
  write_file(dir / "keep" / "inner" / "precious", "x");
  fs::create_directories(dir / "game" / "a" / "b");
  write_file(dir / "game" / "a" / "b" / "f", "y");
  fs::create_directory_symlink(dir / "keep", dir / "game" / "a" / "to-keep");
  fs::create_symlink(dir / "keep" / "inner" / "precious", dir / "game" / "file-link");

  // remove_tree returns a falsy value on success; links inside the tree, to a folder or to a file,
  // are unlinked, and their targets under keep stay.
  EXPECT_FALSE(install::remove_tree(dir / "game"));
  // symlink_status is used so that a leftover link would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "game")));
  EXPECT_TRUE(fs::exists(dir / "keep" / "inner" / "precious"));

  fs::create_directory_symlink(dir / "keep", dir / "link");
  EXPECT_FALSE(install::remove_tree(dir / "link"));  // only the link goes
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_TRUE(fs::exists(dir / "keep" / "inner" / "precious"));

  // A missing path is not an error.
  EXPECT_FALSE(install::remove_tree(dir / "missing"));
}

// The entries of a folder, by name.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().native());
  return out;
}

// A refusal check that accepts every set-aside folder, for the tests that are not about refusal.
const install::AsideRefusal any_aside = [](const fs::path&) { return std::optional<std::string>(); };

TEST(Swap, SetsTheOldFolderAsideWhole) {
  TempDir dir;
  fs::create_directories(dir / ".g.staging");
  write_file(dir / ".g.staging" / "new", "n");
  fs::create_directories(dir / "g" / "old");
  write_file(dir / "g" / "old" / "f", "o");
  // The old folder is renamed to a set-aside name beside it, then the staging folder becomes g;
  // the result holds the set-aside path, and that folder is still there afterwards.
  auto swapped = install::swap_into_place(dir / ".g.staging", dir / "g", any_aside);
  ASSERT_TRUE(swapped) << swapped.error();
  ASSERT_TRUE(*swapped);
  const fs::path aside = **swapped;
  EXPECT_EQ(aside.parent_path(), dir.path());
  EXPECT_TRUE(install::is_set_aside_of(aside.filename().native(), "g")) << aside;
  EXPECT_EQ(testing_support::read_file(aside / "old" / "f"), "o");
  EXPECT_EQ(entries(dir / "g"), std::set<std::string>{"new"});
  // Only g and the set-aside folder remain, since the staging folder was renamed to g.
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"g", aside.filename().native()}));

  // No old folder: nothing to set aside.
  fs::create_directories(dir / ".h.staging");
  swapped = install::swap_into_place(dir / ".h.staging", dir / "h", any_aside);
  ASSERT_TRUE(swapped);
  // Success without an old folder is an empty optional, not an error.
  EXPECT_FALSE(*swapped);
  EXPECT_TRUE(fs::is_directory(dir / "h"));

  // A clear error_code gives no message; a set one gives the sentence with the strerror text and
  // the number.
  EXPECT_FALSE(install::replace_error({}));
  EXPECT_EQ(*install::replace_error(std::error_code(EACCES, std::system_category())),
            "Could not replace the old version: Permission denied (os error 13)");

  EXPECT_TRUE(install::path_exists(dir / "g"));
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // path_exists follows links, so a dangling link counts as absent.
  EXPECT_FALSE(install::path_exists(dir / "dangling"));
}

TEST(Swap, FailuresLeaveTheOldFolderInPlace) {
  TempDir dir;
  fs::create_directories(dir / "g" / "bin");
  write_file(dir / "g" / "bin" / "game", "old build");

  auto nothing = install::swap_into_place(dir / ".none.staging", dir / "none", any_aside);
  ASSERT_FALSE(nothing);
  // With neither staging nor old folder, the failure is ENOENT, given as its strerror text plus
  // the number.
  EXPECT_EQ(nothing.error(), "No such file or directory (os error 2)");

  // The new build cannot take the old one's place: the old one is put back.
  auto missing = install::swap_into_place(dir / ".g.staging", dir / "g", any_aside);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(testing_support::read_file(dir / "g" / "bin" / "game"), "old build");
  // The old folder is back under its name and no set-aside folder is left behind.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"g"});

  // The old one cannot be moved: it stays as it was, and so does the new one.
  fs::create_directories(dir / ".g.staging");
  write_file(dir / ".g.staging" / "new", "n");
  {
    install_testing::Undeletable lock(dir / "g");
    auto stuck = install::swap_into_place(dir / ".g.staging", dir / "g", any_aside);
    ASSERT_FALSE(stuck);
    // The expected errno is EPERM when running as root and EACCES otherwise, so the text depends
    // on geteuid.
    EXPECT_EQ(stuck.error(),
              std::string("Could not replace the old version: ") +
                  (::geteuid() == 0 ? "Operation not permitted (os error 1)" : "Permission denied (os error 13)"));
  }
  EXPECT_EQ(testing_support::read_file(dir / "g" / "bin" / "game"), "old build");
  EXPECT_EQ(testing_support::read_file(dir / ".g.staging" / "new"), "n");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{".g.staging", "g"}));

  // What was set aside is refused: it goes back, and the new build waits where it was.
  std::optional<fs::path> judged;
  // The callback receives the set-aside path after the old folder has moved; its message becomes
  // the error as given, and the move is undone.
  auto refused = install::swap_into_place(dir / ".g.staging", dir / "g", [&](const fs::path& aside) {
    judged = aside;
    return std::optional<std::string>("not ours");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not ours");
  ASSERT_TRUE(judged);
  EXPECT_TRUE(install::is_set_aside_of(judged->filename().native(), "g")) << *judged;
  EXPECT_EQ(testing_support::read_file(dir / "g" / "bin" / "game"), "old build");
  // The staging folder stays untouched where it was.
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{".g.staging", "g"}));
}

// What the old build shipped, by its list, by its marker's time, or not known at all.
TEST(ShippedFiles, CarriesOverWhatTheOldBuildDidNotShip) {
  enum class Known { list, marker_time, nothing };
  struct Case {
    const char* name;
    Known known;
    bool games_files_carried;
  };
  const Case cases[] = {
      {"a list", Known::list, true},
      {"the marker's time", Known::marker_time, true},
      {"neither: replaced whole", Known::nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path old_dir = dir / "old";
    const fs::path new_dir = dir / "new";
    fs::create_directories(old_dir / "data");
    write_file(old_dir / "data" / "build-only.txt", "old build");
    write_file(old_dir / "shared.cfg", "old defaults");
    if (c.known == Known::list) {
      write_file(old_dir / ".parlune", "installed by the Parlune app\n");
      // The list records the folder as it stands now, before the play below adds files.
      install::write_shipped_list(old_dir);
    }
    if (c.known == Known::marker_time) {
      // The old build's files are dated 1000 and the marker 2000, so anything changed after the
      // marker counts as the player's; the files written below get the current time and are newer.
      struct timespec past[2] = {{1000, 0}, {1000, 0}};
      for (const char* p : {"data", "data/build-only.txt", "shared.cfg"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (old_dir / p).c_str(), past, 0), 0);
      write_file(old_dir / ".parlune", "installed by the Parlune app\n");
      past[0].tv_sec = past[1].tv_sec = 2000;
      ASSERT_EQ(::utimensat(AT_FDCWD, (old_dir / ".parlune").c_str(), past, 0), 0);
    }
    // The game at play.
    write_file(old_dir / "shared.cfg", "user settings");
    fs::create_directories(old_dir / "saves" / "deep");
    write_file(old_dir / "saves" / "deep" / "slot", "precious");
    write_file(old_dir / "data" / "config.ini", "mine");
    // A dangling link must be carried over as a link, not followed.
    fs::create_symlink("/nowhere", old_dir / "link");

    fs::create_directories(new_dir);
    write_file(new_dir / "shared.cfg", "new defaults");
    write_file(new_dir / ".parlune", "new marker");
    install::write_shipped_list(new_dir);
    const std::string new_list = testing_support::read_file(new_dir / ".parlune-files");
    // The list holds only shared.cfg, ending in a NUL; the marker and the list file itself are
    // left out.
    EXPECT_EQ(new_list, std::string("shared.cfg") + '\0');

    // Carrying reports success even when nothing about the old build is known and nothing is
    // carried.
    EXPECT_TRUE(install::carry_unshipped(old_dir, new_dir));
    if (c.games_files_carried) {
      EXPECT_EQ(testing_support::read_file(new_dir / "saves" / "deep" / "slot"), "precious");
      EXPECT_EQ(testing_support::read_file(new_dir / "data" / "config.ini"), "mine");
      EXPECT_EQ(fs::read_symlink(new_dir / "link"), "/nowhere");
    } else {
      EXPECT_FALSE(fs::exists(new_dir / "saves"));
      EXPECT_FALSE(fs::exists(new_dir / "data"));
      EXPECT_FALSE(fs::is_symlink(new_dir / "link"));
    }
    // A file the new build ships keeps the new content, even where the player changed the old
    // copy.
    EXPECT_EQ(testing_support::read_file(new_dir / "shared.cfg"), "new defaults");
    // A file that only the old build shipped is dropped, not carried.
    EXPECT_FALSE(fs::exists(new_dir / "data" / "build-only.txt"));
    EXPECT_EQ(testing_support::read_file(new_dir / ".parlune"), "new marker");
    EXPECT_EQ(testing_support::read_file(new_dir / ".parlune-files"), new_list);
  }
}
