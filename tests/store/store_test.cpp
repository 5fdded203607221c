/*
 * Exercises the store's handling of settings.json, installed.json and the token file in a
 * temporary data folder. Loading tolerates bad files by falling back to defaults or an empty map,
 * and writes nothing. Saving writes fixed, byte-exact JSON and first sets an unreadable file aside
 * under a numbered .unreadable name. update_installed and update_settings apply a change and save
 * it unless the change answers false. Two threads share one Store in the concurrency cases, and
 * neither may lose the other's change; the last cases pin temp_sibling naming and the permission
 * bits of what the store creates.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <thread>

#include "core/build_config.h"
#include "core/json.h"
#include "store/data_lock.h"
#include "store/store.h"
#include "store/write_atomic.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The build's token prefix held as a std::string, so cases can concatenate it and take substr of
// it. The token table accepts files that start with it and rejects a three-character piece of it.
const std::string k_prefix = core::build::k_token_prefix;

// Every case loads from tmp/data with the same library folder. That folder is the libraryDir the
// settings cases expect whenever a file is missing or its libraryDir is rejected.
std::unique_ptr<store::Store> load(const TempDir& tmp) {
  return store::Store::load(tmp / "data", "/home/u/Parlune Games");
}

// A minimal record whose other fields stay at their defaults. k_one_record_file is exactly what
// save_installed writes for record("doom"), so this function and that text must change together.
store::Installed record(std::string slug) {
  store::Installed r;
  r.gameId = "g-" + slug;
  r.slug = slug;
  r.title = "Title";
  r.sizeBytes = 42;
  return r;
}

// Expected bytes of installed.json holding record("doom"): two-space indent, no trailing newline,
// keys in this order, and an unset coverUrl written as null rather than left out.
const char* k_one_record_file =
    "{\n"
    "  \"doom\": {\n"
    "    \"gameId\": \"g-doom\",\n"
    "    \"slug\": \"doom\",\n"
    "    \"title\": \"Title\",\n"
    "    \"version\": \"\",\n"
    "    \"buildId\": \"\",\n"
    "    \"platform\": \"\",\n"
    "    \"dir\": \"\",\n"
    "    \"exe\": \"\",\n"
    "    \"sizeBytes\": 42,\n"
    "    \"installedAt\": 0,\n"
    "    \"playtimeSeconds\": 0,\n"
    "    \"lastPlayedAt\": 0,\n"
    "    \"pendingPlaytime\": 0,\n"
    "    \"coverUrl\": null,\n"
    "    \"coverGradient\": \"\",\n"
    "    \"glyph\": \"\"\n"
    "  }\n"
    "}";

}  // namespace

// Loading creates the cache folder but writes nothing else, so the data folder ends up with
// exactly one entry. The expected Settings give the defaults in field order: library folder, empty
// lang, closeToTray false, reduceMotion false, autoUpdateGames true.
TEST(StoreLoad, EmptyDataFolderGivesDefaultsAndWritesNoFile) {
  TempDir tmp;
  auto s = load(tmp);
  EXPECT_TRUE(fs::is_directory(tmp / "data/cache"));
  EXPECT_EQ(s->settings.get(), (store::Settings{"/home/u/Parlune Games", "", false, false, true}));
  EXPECT_TRUE(s->installed.get().empty());
  EXPECT_FALSE(s->token());
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "data"), fs::directory_iterator()), 1);
}

// Each case writes a settings file, then checks the loaded value and that loading left the bytes
// untouched. A single bad value rejects the whole file rather than only its key: a wrong type, a
// null, a duplicate key, 512 levels of nesting or trailing text. Unknown keys are ignored. An
// empty or NUL-holding libraryDir alone falls back to the default while the other keys are kept.
TEST(StoreLoad, SettingsFileCases) {
  struct Case {
    const char* name;
    std::string file;
    store::Settings expected;
  };
  const std::string def = "/home/u/Parlune Games";
  const Case cases[] = {
      {"empty object", "{}", {def, "", false, false, true}},
      {"all keys",
       R"({"libraryDir":"/g","lang":"cz","closeToTray":true,"reduceMotion":true,"autoUpdateGames":false})",
       {"/g", "cz", true, true, false}},
      {"extra key ignored", R"({"lang":"en","zzz":[1,2],"closeToTray":true})", {def, "en", true, false, true}},
      {"extra key nested too deeply resets all",
       R"({"lang":"en","zzz":)" + std::string(512, '[') + std::string(512, ']') + "}",
       {def, "", false, false, true}},
      {"string flag resets all", R"({"lang":"cz","closeToTray":"yes"})", {def, "", false, false, true}},
      {"null text resets all", R"({"lang":null,"closeToTray":true})", {def, "", false, false, true}},
      {"duplicate key resets all", R"({"lang":"cz","lang":"en"})", {def, "", false, false, true}},
      {"trailing garbage", R"({"lang":"cz"} x)", {def, "", false, false, true}},
      {"not an object", R"([1])", {def, "", false, false, true}},
      {"empty file", "", {def, "", false, false, true}},
      {"three blanks stay", R"({"libraryDir":"   "})", {"   ", "", false, false, true}},
      {"empty libraryDir takes default", R"({"libraryDir":"","lang":"cz"})", {def, "cz", false, false, true}},
      {"libraryDir with a NUL takes default",
       R"({"libraryDir":"/g\u0000/h","lang":"cz"})",
       {def, "cz", false, false, true}},
  };
  // A fresh TempDir for each case, so no file from an earlier case leaks into the next load.
  for (const auto& c : cases) {
    TempDir tmp;
    fs::create_directories(tmp / "data");
    write_file(tmp / "data/settings.json", c.file);
    EXPECT_EQ(load(tmp)->settings.get(), c.expected) << c.name;
    EXPECT_EQ(read_file(tmp / "data/settings.json"), c.file) << "file rewritten: " << c.name;
  }
}

// Entries are keyed by their member name, missing fields take their defaults, and coverUrl is
// optional. A repeated top-level name is accepted, and the later record replaces the earlier, so
// title ends as "new".
TEST(StoreLoad, InstalledFileCases) {
  TempDir tmp;
  fs::create_directories(tmp / "data");
  const auto path = tmp / "data/installed.json";

  write_file(path, R"({"a":{"slug":"other","sizeBytes":5,"coverUrl":"http://c"},"b":{}})");
  auto s = load(tmp);
  auto map = s->installed.get();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map["a"].slug, "other");  // keyed by the member's name, not its slug
  EXPECT_EQ(map["a"].coverUrl, "http://c");
  EXPECT_FALSE(map["b"].coverUrl);

  write_file(path, R"({"a":{"title":"old"},"a":{"title":"new"}})");
  EXPECT_EQ(load(tmp)->installed.get()["a"].title, "new");

  // Each text here empties the whole map: one bad record among good ones, a negative, fractional,
  // exponent or too-large size, a null, a duplicate key inside a record, a non-object, trailing
  // text, or 511 extra levels of nesting. The last three show that a repeated name neither rescues
  // nor hides a bad record, wherever the bad one stands.
  const std::string bad[] = {
      R"({"a":{},"b":{},"c":{"sizeBytes":-1}})",
      R"({"a":{"sizeBytes":1.5}})",
      R"({"a":{"sizeBytes":1e3}})",
      R"({"a":{"title":null}})",
      R"({"a":{"title":"x","title":"y"}})",
      R"([])",
      R"({"a":5})",
      R"({"a":{}} {})",
      R"({"a":{"sizeBytes":18446744073709551616}})",
      R"({"a":{"title":"x","extra":)" + std::string(511, '[') + std::string(511, ']') + "}}",
      R"({"a":{"sizeBytes":-1},"a":{"title":"new"}})",
      R"({"a":{"title":"old"},"b":{},"a":7,"a":{}})",
      R"({"a":{},"a":{"k":1,"k":2}})",
  };
  // The same path is rewritten and reloaded for each text.
  for (const auto& text : bad) {
    write_file(path, text);
    EXPECT_TRUE(load(tmp)->installed.get().empty()) << text;
  }
}

// An empty map saves as "{}". The save goes through the temporary sibling installed.tmp, which
// must be gone afterwards, and the saved record must read back equal to record("doom").
TEST(StoreSave, InstalledFileIsByteExact) {
  TempDir tmp;
  auto s = load(tmp);
  s->save_installed();
  EXPECT_EQ(read_file(tmp / "data/installed.json"), "{}");
  s->installed.with([](auto& m) { m["doom"] = record("doom"); });
  s->save_installed();
  EXPECT_EQ(read_file(tmp / "data/installed.json"), k_one_record_file);
  EXPECT_FALSE(fs::exists(tmp / "data/installed.tmp"));
  // Read back, the same record.
  EXPECT_EQ(load(tmp)->installed.get().at("doom"), record("doom"));
}

// The library path holds quotes, so this checks that they are written backslash-escaped, and that
// keys come in field order with no trailing newline.
TEST(StoreSave, SettingsFileIsByteExact) {
  TempDir tmp;
  auto s = load(tmp);
  s->settings.set({"/g/\"x\"", "cz", true, false, true});
  s->save_settings();
  EXPECT_EQ(read_file(tmp / "data/settings.json"),
            "{\n  \"libraryDir\": \"/g/\\\"x\\\"\",\n  \"lang\": \"cz\",\n  \"closeToTray\": true,\n"
            "  \"reduceMotion\": false,\n  \"autoUpdateGames\": true\n}");
}

// A file that fails to load stays untouched until the first save. That save first sets it aside as
// installed.json.unreadable and then writes the current map.
TEST(StoreSave, UnreadableInstalledFileIsSetAsideBeforeTheFirstSave) {
  TempDir tmp;
  fs::create_directories(tmp / "data");
  const std::string broken = R"({"doom":{"sizeBytes":-1}})";
  write_file(tmp / "data/installed.json", broken);
  auto s = load(tmp);
  EXPECT_TRUE(s->installed.get().empty());
  EXPECT_EQ(read_file(tmp / "data/installed.json"), broken);  // loading writes nothing

  s->installed.with([](auto& m) { m["doom"] = record("doom"); });
  s->save_installed();
  EXPECT_EQ(read_file(tmp / "data/installed.json.unreadable"), broken);
  EXPECT_EQ(read_file(tmp / "data/installed.json"), k_one_record_file);

  // Later saves replace the file as usual; a second broken file never overwrites the first.
  s->save_installed();
  // Saving again in the same run sets nothing further aside.
  EXPECT_FALSE(fs::exists(tmp / "data/installed.json.unreadable-2"));
  // A new Store that loads this garbage sets it aside on its first save. Because .unreadable is
  // already taken, the next name ends in -2.
  write_file(tmp / "data/installed.json", "garbage");
  load(tmp)->save_installed();
  EXPECT_EQ(read_file(tmp / "data/installed.json.unreadable"), broken);
  EXPECT_EQ(read_file(tmp / "data/installed.json.unreadable-2"), "garbage");
}

// A wrong type, cut-off JSON and an empty file are each set aside; a usable file or no file at all
// is not. In every case the saved file must parse strictly and be accepted by settings_from_json,
// and a second save must set nothing more aside.
TEST(StoreSave, UnusableSettingsFileIsSetAsideBeforeTheFirstSave) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    bool set_aside;
  };
  const Case cases[] = {
      {"wrong type", R"({"lang":"cz","closeToTray":"yes"})", true},
      {"not JSON", "{\"lang\":", true},
      {"empty file", "", true},
      {"usable file", R"({"lang":"cz"})", false},
      {"no file", std::nullopt, false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    fs::create_directories(tmp / "data");
    if (c.file) write_file(tmp / "data/settings.json", *c.file);
    auto s = load(tmp);
    s->save_settings();
    EXPECT_EQ(fs::exists(tmp / "data/settings.json.unreadable"), c.set_aside) << c.name;
    if (c.set_aside) {
      EXPECT_EQ(read_file(tmp / "data/settings.json.unreadable"), *c.file) << c.name;
    }
    EXPECT_TRUE(store::settings_from_json(*core::parse_strict(read_file(tmp / "data/settings.json")))) << c.name;
    // Once set aside, later saves replace the file as usual.
    s->save_settings();
    EXPECT_FALSE(fs::exists(tmp / "data/settings.json.unreadable-2")) << c.name;
  }
}

// Blanks and a trailing CR/LF around the token are trimmed, and the bare prefix counts as a token.
// A three-character piece of the prefix, another prefix, a 0xff byte after the prefix, or an empty
// file give no token. Loading never rewrites the token file.
TEST(StoreToken, FileCases) {
  struct Case {
    std::string file;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {k_prefix + "abc\n", k_prefix + "abc"},
      {" \t" + k_prefix + "abc \r\n", k_prefix + "abc"},
      {k_prefix, k_prefix},
      {k_prefix.substr(0, 3), std::nullopt},
      {"xyz_abcdef", std::nullopt},
      {k_prefix + "\xff", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    fs::create_directories(tmp / "data");
    write_file(tmp / "data/token", c.file);
    EXPECT_EQ(load(tmp)->token(), c.token) << c.file;
    EXPECT_EQ(read_file(tmp / "data/token"), c.file);
  }
}

// Under umask 022 a file created with 0666 would be 0644, so reading 0600 shows the token file is
// made owner-only on purpose. The token is also written with no trailing line feed.
TEST(StoreToken, SetWritesWithoutLineFeedAndMode0600ThenClears) {
  TempDir tmp;
  auto s = load(tmp);
  ::umask(022);
  s->set_token(k_prefix + "secret");
  EXPECT_EQ(read_file(tmp / "data/token"), k_prefix + "secret");
  struct stat st;
  ASSERT_EQ(::stat((tmp / "data/token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(s->token(), k_prefix + "secret");
  // Clearing deletes the token file and the token held in memory.
  s->set_token(std::nullopt);
  EXPECT_FALSE(fs::exists(tmp / "data/token"));
  EXPECT_FALSE(s->token());
  s->set_token(std::nullopt);  // a missing file is no failure
}

// Two threads each set their own record 50 times and save after each change. Both records must
// survive at count 49, so whichever save lands last must write the map as it stands, not an older
// copy.
TEST(StoreSave, ConcurrentSavesKeepBothChanges) {
  TempDir tmp;
  auto s = load(tmp);
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) {
      s->installed.with([&](auto& m) {
        m["a"] = record("a");
        m["a"].playtimeSeconds = i;
      });
      s->save_installed();
    }
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) {
      s->installed.with([&](auto& m) {
        m["b"] = record("b");
        m["b"].playtimeSeconds = i;
      });
      s->save_installed();
    }
  });
  a.join();
  b.join();
  auto back = load(tmp)->installed.get();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["a"].playtimeSeconds, 49u);
  EXPECT_EQ(back["b"].playtimeSeconds, 49u);
}

// A change with no answer is saved at once. In the erase case the change answers true only when a
// record was removed, and that save writes "{}".
TEST(StoreUpdate, AppliesTheChangeAndSavesUnlessItAnswersFalse) {
  TempDir tmp;
  auto s = load(tmp);
  s->update_installed([](store::InstalledMap& m) { m["doom"] = record("doom"); });
  EXPECT_EQ(read_file(tmp / "data/installed.json"), k_one_record_file);

  // A change that reports nothing changed leaves the file alone, even if it did touch memory.
  write_file(tmp / "data/installed.json", "kept");
  EXPECT_FALSE(s->update_installed([](store::InstalledMap& m) {
    m["doom"].title = "in memory only";
    return false;
  }));
  EXPECT_EQ(read_file(tmp / "data/installed.json"), "kept");
  EXPECT_EQ(s->installed.get().at("doom").title, "in memory only");
  EXPECT_TRUE(s->update_installed([](store::InstalledMap& m) { return m.erase("doom") == 1; }));
  EXPECT_EQ(read_file(tmp / "data/installed.json"), "{}");

  // update_settings saves the same way, so a fresh load sees lang "cz".
  s->update_settings([](store::Settings& v) { v.lang = "cz"; });
  EXPECT_EQ(load(tmp)->settings.get().lang, "cz");
  EXPECT_FALSE(s->update_settings([](store::Settings&) { return false; }));
}

// Here each change increments the stored count instead of setting it. Reaching exactly 50 for each
// slug shows that no read-modify-write from one thread overwrote one from the other.
TEST(StoreUpdate, ConcurrentUpdatesKeepEveryChange) {
  TempDir tmp;
  auto s = load(tmp);
  auto bump = [&](const std::string& slug) {
    for (int i = 0; i < 50; ++i)
      s->update_installed([&](store::InstalledMap& m) {
        // try_emplace inserts the record only on first use, so later rounds keep the count already
        // reached.
        m.try_emplace(slug, record(slug));
        ++m[slug].playtimeSeconds;
      });
  };
  std::thread a(bump, "a");
  std::thread b(bump, "b");
  a.join();
  b.join();
  auto back = load(tmp)->installed.get();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["a"].playtimeSeconds, 50u);
  EXPECT_EQ(back["b"].playtimeSeconds, 50u);
}

// Only the last extension is replaced by .tmp, and .tmp is appended when there is no extension. A
// leading dot counts as part of the name, so ".hidden" becomes ".hidden.tmp".
TEST(WriteAtomic, TempSiblingNames) {
  EXPECT_EQ(store::temp_sibling("/d/settings.json"), "/d/settings.tmp");
  EXPECT_EQ(store::temp_sibling("/d/token"), "/d/token.tmp");
  EXPECT_EQ(store::temp_sibling("/d/.hidden"), "/d/.hidden.tmp");
  EXPECT_EQ(store::temp_sibling("/d/a.b.c"), "/d/a.b.tmp");
}

// A folder at f.tmp makes the temporary write fail. write_atomic's result is truthy on that
// failure, and f.json keeps its old bytes.
TEST(WriteAtomic, FailureLeavesTheTargetUntouched) {
  TempDir tmp;
  write_file(tmp / "f.json", "old");
  fs::create_directories(tmp / "f.tmp");  // the temporary name is taken by a folder
  EXPECT_TRUE(store::write_atomic(tmp / "f.json", "new", 0666));
  EXPECT_EQ(read_file(tmp / "f.json"), "old");
}

namespace {
// Permission bits of the path itself, including setuid, setgid and sticky. lstat does not follow a
// symbolic link, so a link reports its own mode.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
}  // namespace

// With umask 0 nothing masks the bits, so the checked modes are exactly what the store and the
// lock set themselves. Loading also creates the missing parent "new", and that folder too must be
// 0700.
TEST(StorePrivate, WhatTheStoreMakesOnlyItsOwnerCanRead) {
  TempDir tmp;
  const mode_t old_umask = ::umask(0);
  auto s = store::Store::load(tmp / "new/data", "/games");
  // Taking the lock creates parlune.lock, whose mode is checked below alongside the store's own
  // files.
  auto lock = store::lock_data_folder(tmp / "new/data", std::chrono::milliseconds(0));
  // A temporary file an older version left behind does not lend the new file its bits.
  write_file(tmp / "new/data/settings.tmp", "");
  ::chmod((tmp / "new/data/settings.tmp").c_str(), 0666);
  s->save_settings();
  s->save_installed();
  s->set_token(k_prefix + "secret");
  ::umask(old_umask);
  for (const char* dir : {"new", "new/data", "new/data/cache"}) EXPECT_EQ(mode_of(tmp / dir), 0700u) << dir;
  for (const char* file : {"settings.json", "installed.json", "token", "parlune.lock"})
    EXPECT_EQ(mode_of(tmp / "new/data" / file), 0600u) << file;
}

// Files at 0644 and a cache folder at 0755 left in place must come out at 0600 and 0700 after a
// load.
TEST(StorePrivate, LoadingMakesTheFilesOfAnOlderVersionPrivate) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data / "cache");
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "cache").c_str(), 0755);
  for (const char* file : {"settings.json", "installed.json", "token"}) {
    write_file(data / file, "{}");
    ::chmod((data / file).c_str(), 0644);
  }
  // A file the user keeps elsewhere and links in is theirs: its bits stay.
  write_file(tmp / "elsewhere", "{}");
  ::chmod((tmp / "elsewhere").c_str(), 0644);
  fs::remove(data / "settings.json");
  fs::create_symlink(tmp / "elsewhere", data / "settings.json");

  // The loaded store is dropped at once; only the mode changes made while loading matter.
  load(tmp);
  EXPECT_EQ(mode_of(data), 0755u);  // the folder may be one the user named: it keeps its bits
  EXPECT_EQ(mode_of(data / "cache"), 0700u);
  EXPECT_EQ(mode_of(data / "installed.json"), 0600u);
  EXPECT_EQ(mode_of(data / "token"), 0600u);
  EXPECT_EQ(mode_of(tmp / "elsewhere"), 0644u);
}
