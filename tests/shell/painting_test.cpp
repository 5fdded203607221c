/*
 * Tests shell::has_render_node and shell::choose_painting on a temporary dri folder. Each case
 * builds the folder's entries and sets or clears WEBKIT_SKIA_ENABLE_CPU_RENDERING. It then checks
 * that the variable becomes 1 only when the folder has no render node and the user has not set it
 * already.
 */
#include "shell/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* k_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

std::optional<std::string> variable() {
  const char* v = std::getenv(k_variable);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(Painting, ProcessorPaintingOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
  struct Case {
    const char* name;
    std::vector<const char*> nodes;  // entries of the dri folder; nullptr: no folder at all
    bool render_node;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"no dri folder", {nullptr}, false, std::nullopt, "1"},
      {"cards but no render node", {"card0", "by-path"}, false, std::nullopt, "1"},
      {"a render node", {"card0", "renderD128"}, true, std::nullopt, std::nullopt},
      {"the user's own choice stays", {}, false, "0", "0"},
      {"the user's choice beside a render node", {"renderD128"}, true, "1", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto dri = dir / "dri";
    // An empty entry list still makes an empty folder; only a leading nullptr skips the folder.
    if (c.nodes.empty() || c.nodes[0]) {
      std::filesystem::create_directory(dri);
      for (const char* n : c.nodes) write_file(dri / n, "");
    }
    // The variable is process-wide, so each case sets or clears it first and the test clears it
    // again at the end.
    if (c.before)
      ::setenv(k_variable, c.before->c_str(), 1);
    else
      ::unsetenv(k_variable);
    EXPECT_EQ(shell::has_render_node(dri), c.render_node);
    shell::choose_painting(dri);
    // A value the user set beforehand is left exactly as it was, whether 0 or 1.
    EXPECT_EQ(variable(), c.after);
  }
  ::unsetenv(k_variable);
}

}  // namespace
