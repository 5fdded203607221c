// Saves into a data folder that takes no more writes: a full disk, a read-only mount.
#include <gtest/gtest.h>

#include "core/build_config.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "support/unwritable.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::Unwritable;
using testing_support::UnwritableFolder;

namespace {

// Only slug and title are set, and the title carries the slug so records for different slugs
// differ.
store::Installed record(std::string slug) {
  store::Installed r;
  r.slug = slug;
  r.title = "Title " + slug;
  return r;
}

}  // namespace

// Returns early when unwritable_run gives no kind. While the folder still takes writes, every save
// succeeds, and the files' bytes are read before seal. After seal, each change must answer with
// the platform's write error and leave memory, files and temporary names as they were.
TEST(StoreUnsaved, AChangeThatCannotBeSavedIsAnsweredAndNotKept) {
  auto kind = testing_support::unwritable_run();
  if (!kind) return;
  TempDir tmp;
  UnwritableFolder data(tmp / "data", *kind);
  auto s = store::Store::load(tmp / "data", tmp / "games");
  const std::string token = std::string(core::build::k_token_prefix) + "first";
  ASSERT_FALSE(s->update_settings([](store::Settings& v) { v.lang = "en"; }));
  ASSERT_FALSE(s->commit_installed([](store::InstalledMap& m) { m["a"] = record("a"); }));
  ASSERT_FALSE(s->set_token(token));
  // Snapshots after the successful saves, compared again once the failed saves are done.
  const std::string settings_file = read_file(tmp / "data/settings.json");
  const std::string installed_file = read_file(tmp / "data/installed.json");
  data.seal();

  EXPECT_EQ(s->update_settings([](store::Settings& v) { v.lang = "cz"; }), testing_support::write_error_text(*kind));
  EXPECT_EQ(s->settings.get().lang, "en");
  EXPECT_EQ(s->commit_installed([](store::InstalledMap& m) { m["b"] = record("b"); }),
            testing_support::write_error_text(*kind));
  EXPECT_EQ(s->installed.get().count("b"), 0u);
  EXPECT_EQ(s->set_token(token + "-second"), testing_support::write_error_text(*kind));
  EXPECT_EQ(s->token(), token);

  EXPECT_EQ(read_file(tmp / "data/settings.json"), settings_file);
  EXPECT_EQ(read_file(tmp / "data/installed.json"), installed_file);
  EXPECT_EQ(read_file(tmp / "data/token"), token);
  for (const char* left : {"settings.tmp", "installed.tmp", "token.tmp"})
    EXPECT_FALSE(fs::exists(tmp / "data" / left)) << left;

  // Play time booked meanwhile stays in memory for a later save to write.
  s->update_installed([](store::InstalledMap& m) { m["a"].playtimeSeconds = 30; });
  // update_installed keeps its change in memory even though the sealed folder cannot save it,
  // unlike commit_installed above.
  EXPECT_EQ(s->installed.get()["a"].playtimeSeconds, 30u);
}
