// settings_set into a data folder that takes no more writes.
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"
#include "support/unwritable.h"

using core::Json;
using testing_support::invocation;
using testing_support::read_file;
using testing_support::RecordingReply;
using testing_support::TempDir;

namespace {

// Unlike the other fixtures it does not expect an inline answer; a missing one becomes a failed
// answer with the text "no answer".
RecordingReply::Answer call(app::App& app, const std::string& cmd, Json args) {
  auto reply = std::make_shared<RecordingReply>();
  EXPECT_TRUE(app::command_dispatcher(app, invocation(cmd, std::move(args), reply)));
  return reply->now().value_or(RecordingReply::Answer{false, "no answer"});
}

}  // namespace

TEST(SettingsUnsaved, SetAnswersTheFailureAndKeepsTheSavedSettings) {
  // When no kind comes back the environment cannot make a folder unwritable, and the test returns
  // without checking anything.
  auto kind = testing_support::unwritable_run();
  if (!kind) return;
  TempDir tmp;
  testing_support::UnwritableFolder data(tmp / "data", *kind);
  app::App app;
  app.store.set(store::Store::load(tmp / "data", tmp / "games"));
  const Json first = {{"libraryDir", (tmp / "games").string()}, {"lang", "en"}};
  ASSERT_TRUE(call(app, "settings_set", {{"settings", first}}).ok);
  const std::string saved = read_file(tmp / "data/settings.json");
  const std::string before = call(app, "settings_get", Json::object()).text;
  // Sealing only after a first successful save means settings.json exists with known content, so
  // the checks below show the failed save left it intact and left no settings.tmp behind.
  data.seal();

  auto ans = call(app, "settings_set",
                  {{"settings", {{"libraryDir", (tmp / "other").string()}, {"lang", "cz"}, {"closeToTray", true}}}});
  EXPECT_FALSE(ans.ok);
  // The text joins a fixed prefix with the write error for the way the folder was sealed; the
  // in-memory settings stay as they were too.
  EXPECT_EQ(ans.text, "Could not save the settings: " + testing_support::write_error_text(*kind));
  EXPECT_EQ(call(app, "settings_get", Json::object()).text, before);
  EXPECT_EQ(read_file(tmp / "data/settings.json"), saved);
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/settings.tmp"));
}
