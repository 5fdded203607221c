/*
 * Checks install::safe_join against a table of relative paths joined to a fixed base. Each path
 * either gives the expected joined path or is refused with an empty optional, and a second test
 * shows that a relative base stays relative.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "install/safe_join.h"

TEST(SafeJoin, JoinsOrRefuses) {
  const std::filesystem::path base = "/lib/game";
  struct Case {
    std::string rel;
    // An empty value means the join must be refused; a value is the exact string the joined path
    // must print as.
    std::optional<std::string> want;
  } cases[] = {
      {"", "/lib/game"},
      {"./", "/lib/game"},
      {".", "/lib/game"},
      {"././/.", "/lib/game"},
      {"a", "/lib/game/a"},
      {"a\\b/./c//", "/lib/game/a/b/c"},
      {"a/b/", "/lib/game/a/b"},
      {"..a", "/lib/game/..a"},
      {"...", "/lib/game/..."},
      {"a/..b/c..", "/lib/game/a/..b/c.."},
      {"__MACOSX", "/lib/game/__MACOSX"},
      // Traversal in every shape.
      {"../x", std::nullopt},
      {"../moo", std::nullopt},
      {"a/../b", std::nullopt},
      {"tmp/../../moo", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"..", std::nullopt},
      {"../", std::nullopt},
      {"a/..", std::nullopt},
      {"/etc/x", std::nullopt},
      {"/tmp/moo", std::nullopt},
      {"//tmp/moo", std::nullopt},
      {"\\x", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"/", std::nullopt},
      // A NUL would end the path early where the system reads it: "..\0x" acts as "..".
      {std::string("..\0x", 4), std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = install::safe_join(base, c.rel);
    if (c.want) {
      ASSERT_TRUE(got) << '"' << c.rel << '"';
      EXPECT_EQ(got->string(), *c.want) << '"' << c.rel << '"';
    } else {
      // The streamed message is built only when the check fails, that is when got holds a path, so
      // got->string() is read only then.
      EXPECT_FALSE(got) << '"' << c.rel << "\" gave " << got->string();
    }
  }
}

TEST(SafeJoin, KeepsARelativeBaseRelative) {
  EXPECT_EQ(install::safe_join("staging", "x/y")->string(), "staging/x/y");
  // An empty base gives the bare relative path, with no leading separator.
  EXPECT_EQ(install::safe_join("", "x")->string(), "x");
}
