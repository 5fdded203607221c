/*
 * Checks settings_get and settings_set through the dispatcher against a store loaded from a
 * temporary data folder with tmp/games as its library. The fixture's call expects each command to
 * answer before the dispatcher returns. The tests pin the compact answer's field order, the
 * refusals that must leave memory and disk untouched, and the pretty-printed settings.json written
 * on success.
 */
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

using core::Json;
using testing_support::invocation;
using testing_support::read_file;
using testing_support::RecordingReply;
using testing_support::TempDir;

namespace {

struct Fixture {
  TempDir tmp;
  app::App app;
  Fixture() { app.store.set(store::Store::load(tmp / "data", tmp / "games")); }

  RecordingReply::Answer call(const std::string& cmd, Json args) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(app::command_dispatcher(app, invocation(cmd, std::move(args), reply)));
    auto ans = reply->now();  // inline: answered before the dispatcher returned
    EXPECT_TRUE(ans);
    return ans.value_or(RecordingReply::Answer{false, "no answer"});
  }
};

}  // namespace

// The extra argument is ignored; the answer keeps the declared field order rather than sorting
// keys, with defaults of an empty lang, both flags off and autoUpdateGames on.
TEST(SettingsCommands, GetAnswersCompactInFieldOrder) {
  Fixture f;
  auto ans = f.call("settings_get", {{"extra", 1}});
  EXPECT_TRUE(ans.ok);
  EXPECT_EQ(ans.text, R"({"libraryDir":")" + (f.tmp / "games").string() +
                          R"(","lang":"","closeToTray":false,"reduceMotion":false,"autoUpdateGames":true})");
}

TEST(SettingsCommands, SetRefusalsChangeNothing) {
  Fixture f;
  testing_support::write_file(f.tmp / "file", "x");
  struct Case {
    Json settings;
    std::string error;
  };
  // Blank strings, including tabs and an ideographic space, are refused as empty; the others fail
  // when the folder is created and carry the OS error text: an existing file, a path under a file,
  // and a NUL byte at the end or at the start of the path.
  const Case cases[] = {
      {{{"libraryDir", ""}}, "Library folder can’t be empty"},
      {{{"libraryDir", " \t\u3000 "}}, "Library folder can’t be empty"},
      {{{"libraryDir", (f.tmp / "file").string()}}, "Can’t use this folder: File exists (os error 17)"},
      {{{"libraryDir", (f.tmp / "file/sub").string()}}, "Can’t use this folder: Not a directory (os error 20)"},
      {{{"libraryDir", (f.tmp / "a").string() + std::string("\0b", 2)}},
       "Can’t use this folder: Invalid argument (os error 22)"},
      {{{"libraryDir", std::string("\0", 1) + (f.tmp / "b").string()}},
       "Can’t use this folder: Invalid argument (os error 22)"},
  };
  // After each refusal the in-memory settings must equal this snapshot and no settings.json may
  // exist.
  const auto before = f.app.store.get()->settings.get();
  for (const auto& c : cases) {
    auto ans = f.call("settings_set", {{"settings", c.settings}});
    EXPECT_FALSE(ans.ok);
    EXPECT_EQ(ans.text, c.error);
    EXPECT_EQ(f.app.store.get()->settings.get(), before);
    EXPECT_FALSE(std::filesystem::exists(f.tmp / "data/settings.json"));
  }
  // The part of the path before its embedded NUL was not created either.
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "a"));
  auto missing = f.call("settings_set", Json::object());
  EXPECT_EQ(missing.text,
            "invalid args `settings` for command `settings_set`: command settings_set missing required key settings");
  auto wrong = f.call("settings_set", {{"settings", {{"closeToTray", "yes"}}}});
  EXPECT_EQ(wrong.text,
            "invalid args `settings` for command `settings_set`: invalid type: string \"yes\", expected a boolean");
}

// Leading and trailing spaces in the folder are kept and the folder is created with them; flags
// not sent take their defaults. The file uses two-space indentation in the same field order, and
// settings_get then answers the same text as settings_set did.
TEST(SettingsCommands, SetStoresKeepsBlanksAndDefaultsMissingFlags) {
  Fixture f;
  const std::string dir = (f.tmp / " My Games ").string() + " ";
  auto ans = f.call("settings_set", {{"settings", {{"libraryDir", dir}, {"lang", "cz"}, {"closeToTray", true}}}});
  ASSERT_TRUE(ans.ok) << ans.text;
  EXPECT_EQ(ans.text, Json(dir).dump().insert(0, R"({"libraryDir":)") +
                          R"(,"lang":"cz","closeToTray":true,"reduceMotion":false,"autoUpdateGames":true})");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(read_file(f.tmp / "data/settings.json"),
            "{\n  \"libraryDir\": " + Json(dir).dump() +
                ",\n  \"lang\": \"cz\",\n  \"closeToTray\": true,\n  \"reduceMotion\": false,\n"
                "  \"autoUpdateGames\": true\n}");
  EXPECT_EQ(f.call("settings_get", Json::object()).text, ans.text);
}
