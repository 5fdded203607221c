/*
 * Runs resolve_data_dir and default_library_dir over a table of FolderEnv values, checking the
 * chosen data folder, the library folder derived from it, or the "unknown path" error.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

namespace {

using app::FolderEnv;

// The folder rules as a table of environments (the real binary runs the same table in
// tests/e2e/test_startup.py).
TEST(SetupFolders, DataAndLibraryFolders) {
  struct Case {
    const char* name;
    FolderEnv env;
    std::string data;  // "" with fails: the resolution fails
    std::string library;
    bool fails = false;
  };
  // The FolderEnv fields, judged by the case names, are data dir, library dir, XDG_DATA_HOME, HOME
  // and the account home. An explicit data dir is kept as given even when empty, XDG_DATA_HOME
  // counts only when absolute, an empty HOME falls back to the account home, and without any home
  // the library goes under the data folder.
  const Case cases[] = {
      {"data dir unchanged", {"rel/d", {}, "/x", "/h", "/pw"}, "rel/d", "/h/Parlune Games"},
      {"empty data dir is the empty path", {"", {}, {}, "/h", {}}, "", "/h/Parlune Games"},
      {"absolute XDG_DATA_HOME", {{}, {}, "/x", "/h", "/pw"}, "/x/com.parlune.app", "/h/Parlune Games"},
      {"relative XDG_DATA_HOME ignored",
       {{}, {}, "x", "/h", "/pw"},
       "/h/.local/share/com.parlune.app",
       "/h/Parlune Games"},
      {"empty HOME falls back to the account",
       {{}, {}, {}, "", "/pw"},
       "/pw/.local/share/com.parlune.app",
       "/pw/Parlune Games"},
      {"no home, absolute XDG", {{}, {}, "/x", {}, {}}, "/x/com.parlune.app", "/x/com.parlune.app/Parlune Games"},
      {"no home, data dir set", {"/d", {}, {}, {}, ""}, "/d", "/d/Parlune Games"},
      {"library dir unchanged", {"/d", "lib", {}, {}, {}}, "/d", "lib"},
      {"no home, no XDG, no data dir", {{}, {}, "rel", {}, ""}, "", "", true},
  };
  for (const auto& c : cases) {
    auto data = app::resolve_data_dir(c.env);
    // A failing case skips the library check, as there is no data folder to derive it from.
    if (c.fails) {
      ASSERT_FALSE(data) << c.name;
      EXPECT_EQ(data.error(), "unknown path") << c.name;
      continue;
    }
    ASSERT_TRUE(data) << c.name;
    EXPECT_EQ(data->string(), c.data) << c.name;
    EXPECT_EQ(app::default_library_dir(c.env, *data).string(), c.library) << c.name;
  }
}

}  // namespace
