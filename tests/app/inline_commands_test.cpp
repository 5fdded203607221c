/*
 * Drives the commands that the dispatcher answers inline, before it returns, through a fixture
 * that wires a recording host and a store loaded from a temporary folder into one App. Each test
 * calls a command by name with JSON arguments and reads the answer recorded on the reply. It then
 * checks side effects: the store's in-memory records, files under the data folder, partial
 * download files under the library's downloads folder, events and exit codes recorded by the host,
 * and the state of job controls placed in the job map. The last test pins the command table
 * itself: its nineteen names and which ten of them run inline.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "app/dispatcher.h"
#include "support/recording_host.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using core::Json;
using install::JobCtl;
using install::JobState;
using testing_support::invocation;
using testing_support::read_file;
using testing_support::RecordingReply;
using testing_support::TempDir;

namespace {

// A build id in the five-group hyphenated form; partial files named slug-<id>.part are treated as
// a slug's paused download only when the id has this shape, as the InstallCancel and InstalledList
// tests show.
const std::string k_build = "0b1c2d3e-aaaa-bbbb-cccc-0123456789ab";

// Members are built in declaration order, so library and downloads are derived from tmp after it
// exists; the fixture never creates the downloads folder, so tests start with none unless they
// write a file into it.
struct Fixture {
  TempDir tmp;
  testing_support::RecordingHost host;
  app::App app;
  std::shared_ptr<store::Store> store;
  fs::path library = tmp / "games";
  fs::path downloads = library / ".parlune-downloads";

  // The host pointer is set before any command runs, since commands that emit events, open folders
  // or ask for an exit reach it through app.host; the store is loaded from tmp/data with the
  // library path and then published into app.store.
  Fixture() {
    app.host = &host;
    store = store::Store::load(tmp / "data", library);
    app.store.set(store);
  }

  // Expects the dispatcher to accept the invocation and the reply to hold an answer already when
  // it returns; a missing answer becomes a failed Answer with the text "no answer", so the test
  // goes on instead of reading an empty optional.
  RecordingReply::Answer call(const std::string& cmd, Json args = Json::object()) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(app::command_dispatcher(app, invocation(cmd, std::move(args), reply)));
    auto ans = reply->now();  // inline: answered before the dispatcher returned
    EXPECT_TRUE(ans) << cmd << " did not answer at once";
    return ans.value_or(RecordingReply::Answer{false, "no answer"});
  }
  // Parses the answer text only on success; on failure the expectation prints the error text and a
  // null Json is returned instead of parsing an error message.
  Json ok(const std::string& cmd, Json args = Json::object()) {
    auto ans = call(cmd, std::move(args));
    EXPECT_TRUE(ans.ok) << ans.text;
    return ans.ok ? Json::parse(ans.text) : Json();
  }

  // Builds a minimal record whose dir is library/slug; every other field keeps its default, which
  // InstalledList checks through the serialized zeros and empty strings.
  store::Installed record(const std::string& slug) const {
    store::Installed r;
    r.gameId = "g-" + slug;
    r.slug = slug;
    r.title = "Title " + slug;
    r.dir = (library / slug).native();
    r.exe = "run";
    return r;
  }
  // Writes straight into the store's in-memory map under its lock, keyed by slug; nothing is saved
  // to installed.json, so tests can see whether a command writes that file itself.
  void put(const store::Installed& r) {
    store->installed.with([&](store::InstalledMap& map) { map[r.slug] = r; });
  }
  // Registers a fresh job control under the slug with no work behind it; commands that find it
  // only change its state, which the returned pointer lets the test read.
  std::shared_ptr<JobCtl> job(const std::string& slug) {
    auto ctl = std::make_shared<JobCtl>();
    app.jobs.map.with([&](auto& map) { map[slug] = ctl; });
    return ctl;
  }
  fs::path installed_file() const { return tmp / "data" / "installed.json"; }
};

// Creates missing parent folders first, since neither the downloads folder nor game subfolders
// exist in a fresh fixture.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  testing_support::write_file(path, bytes);
}

// Returns the filesystem's total size (f_blocks) or the space free to unprivileged users
// (f_bavail) in bytes, both counted in f_frsize units; a failed statvfs gives 0. Example: 1000
// blocks of 4096 bytes give 4,096,000.
std::uint64_t statvfs_of(const fs::path& p, bool total) {
  struct statvfs v;
  if (::statvfs(p.c_str(), &v) != 0) return 0;
  return static_cast<std::uint64_t>(total ? v.f_blocks : v.f_bavail) * v.f_frsize;
}

// The map values play no part: the answer lists only the slugs, and comparing as sets makes their
// order irrelevant.
TEST(InlineCommands, Running) {
  Fixture f;
  EXPECT_EQ(f.call("running").text, "[]");
  f.app.running.map.with([](auto& map) {
    map["doom"] = 1;
    map["quake"] = 2;
  });
  Json slugs = f.ok("running");
  ASSERT_TRUE(slugs.is_array());
  std::set<std::string> seen(slugs.begin(), slugs.end());
  EXPECT_EQ(seen, (std::set<std::string>{"doom", "quake"}));
}

TEST(InlineCommands, Platform) {
  Fixture f;
  // The trailing slashes of PARLUNE_API are trimmed in apiBase and the unrelated argument is
  // ignored; the variable is unset right after the call so later tests see it absent.
  setenv("PARLUNE_API", "http://platform.test//", 1);
  auto ans = f.call("platform", {{"ignored", true}});
  unsetenv("PARLUNE_API");
  EXPECT_EQ(ans.text, R"({"apiBase":"http://platform.test","platform":"LINUX","version":"1.0.0"})");
}

// app_quit answers null at once and records exactly one exit request, with code 0, on the host.
TEST(InlineCommands, AppQuitAsksForExitCodeZero) {
  Fixture f;
  auto ans = f.call("app_quit");
  EXPECT_EQ(ans.text, "null");
  EXPECT_EQ(f.host.exit_codes(), std::vector<int>{0});
}

// With no records the answer lists no games and totals zero, and installed.json is not created.
TEST(DiskUsage, NoRecordsWritesNothing) {
  Fixture f;
  Json usage = f.ok("disk_usage");
  EXPECT_EQ(usage["games"], Json::array());
  EXPECT_EQ(usage["gamesBytes"], 0);
  EXPECT_FALSE(fs::exists(f.installed_file()));
}

// Each spelling of a library that does not exist yet, with no, one or two trailing slashes, is
// measured on the filesystem holding tmp, its parent, and echoed back exactly as given; diskBytes
// must lead the answer text, and measuring must not create the folder.
TEST(DiskUsage, LibraryThatDoesNotExistYetMeasuresItsParent) {
  Fixture f;
  for (const char* ending : {"", "/", "//"}) {
    const std::string library = f.library.native() + ending;
    SCOPED_TRACE(library);
    f.store->settings.with([&](store::Settings& s) { s.libraryDir = library; });
    auto ans = f.call("disk_usage");
    ASSERT_TRUE(ans.ok);
    EXPECT_TRUE(ans.text.starts_with(R"({"diskBytes":)")) << ans.text;
    Json usage = Json::parse(ans.text);
    EXPECT_EQ(usage["downloadsBytes"], 0);
    EXPECT_EQ(usage["diskBytes"], statvfs_of(f.tmp.path(), true));
    EXPECT_GT(usage["freeBytes"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(usage["libraryDir"], library);
    EXPECT_FALSE(fs::exists(f.library));
  }
}

// doom starts with a stale 999 and gone with 50; measuring gives doom 3 + 5 = 8 bytes from its two
// files and gone 0 since its folder is missing, so gamesBytes is 8, while the 7-byte partial file
// counts only in downloadsBytes. Both corrected sizes reach memory and installed.json.
TEST(DiskUsage, RefreshesSizesAndSavesOnlyOnChange) {
  Fixture f;
  auto doom = f.record("doom");
  doom.sizeBytes = 999;
  f.put(doom);
  auto gone = f.record("gone");
  gone.sizeBytes = 50;
  f.put(gone);
  write_file(f.library / "doom" / "run", "123");
  write_file(f.library / "doom" / "data" / "level", "12345");
  write_file(f.downloads / ("quake-" + k_build + ".part"), "1234567");

  Json usage = f.ok("disk_usage");
  EXPECT_EQ(usage["games"], (Json{{{"dir", doom.dir}, {"sizeBytes", 8}, {"slug", "doom"}, {"title", "Title doom"}},
                                  {{"dir", gone.dir}, {"sizeBytes", 0}, {"slug", "gone"}, {"title", "Title gone"}}}));
  EXPECT_EQ(usage["gamesBytes"], 8);
  EXPECT_EQ(usage["downloadsBytes"], 7);
  EXPECT_EQ(usage["diskBytes"], statvfs_of(f.library, true));
  auto memory = f.store->installed.get();
  EXPECT_EQ(memory["doom"].sizeBytes, 8u);
  EXPECT_EQ(memory["gone"].sizeBytes, 0u);
  Json saved = Json::parse(read_file(f.installed_file()));
  EXPECT_EQ(saved["doom"]["sizeBytes"], 8);
  EXPECT_EQ(saved["gone"]["sizeBytes"], 0);

  // Nothing changed since: the file is not written again.
  fs::remove(f.installed_file());
  // With sizes unchanged the second call answers the same total but writes nothing, which removing
  // installed.json beforehand makes visible.
  EXPECT_EQ(f.ok("disk_usage")["gamesBytes"], 8);
  EXPECT_FALSE(fs::exists(f.installed_file()));
}

// Without a job install_pause answers null and creates none; with a job it replaces whatever
// request is stored, here a cancel, with a pause. A call missing slug fails with the argument
// error and leaves the stored state alone.
TEST(InstallPause, StoresThePauseRequestIntoAnExistingJob) {
  Fixture f;
  EXPECT_EQ(f.call("install_pause", {{"slug", "doom"}}).text, "null");
  EXPECT_TRUE(f.app.jobs.map.get().empty());

  auto ctl = f.job("doom");
  EXPECT_EQ(f.call("install_cancel", {{"slug", "doom"}}).text, "null");
  EXPECT_EQ(ctl->load(), JobState::CancelRequested);
  EXPECT_EQ(f.call("install_pause", {{"slug", "doom"}}).text, "null");
  EXPECT_EQ(ctl->load(), JobState::PauseRequested);

  auto missing = f.call("install_pause");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text,
            "invalid args `slug` for command `install_pause`: command install_pause missing required key slug");
  EXPECT_EQ(ctl->load(), JobState::PauseRequested);
}

// With a job present, cancel only sets CancelRequested on it: the partial file stays and no
// progress event is emitted by the command.
TEST(InstallCancel, WithAJobTouchesNoFileAndEmitsNothing) {
  Fixture f;
  const fs::path part = f.downloads / ("doom-" + k_build + ".part");
  write_file(part, "x");
  auto ctl = f.job("doom");
  EXPECT_EQ(f.call("install_cancel", {{"slug", "doom"}}).text, "null");
  EXPECT_EQ(ctl->load(), JobState::CancelRequested);
  EXPECT_TRUE(fs::exists(part));
  EXPECT_TRUE(f.host.events("install-progress").empty());
}

TEST(InstallCancel, WithoutAJobRemovesOnlyThisSlugsPartialFiles) {
  Fixture f;
  const fs::path mine = f.downloads / ("doom-" + k_build + ".part");
  const fs::path longer = f.downloads / ("doom-2-" + k_build + ".part");
  const fs::path short_name = f.downloads / "doom-x.part";
  for (const auto& p : {mine, longer, short_name}) write_file(p, "x");

  EXPECT_EQ(f.call("install_cancel", {{"slug", "doom"}}).text, "null");
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(longer));
  EXPECT_TRUE(fs::exists(short_name));
  auto events = f.host.events("install-progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text,
            R"({"slug":"doom","phase":"cancelled","received":0,"total":0,"bytesPerSec":0,"message":""})");
}

// The cancelled event is emitted even when there is no downloads folder to clean.
TEST(InstallCancel, WithoutADownloadsFolderStillAnnounces) {
  Fixture f;
  EXPECT_EQ(f.call("install_cancel", {{"slug", "doom"}}).text, "null");
  EXPECT_EQ(f.host.events("install-progress").size(), 1u);
}

// b-game is put first yet a-game is listed first, so records come in slug order; the raw text pins
// alphabetical keys and compact form, including defaults such as installedAt 0. b-game's unset
// coverUrl comes out null, each record has 16 keys, and paused is an empty array when no downloads
// folder exists.
TEST(InstalledList, RecordsInSlugOrderWithSortedKeys) {
  Fixture f;
  auto b = f.record("b-game");
  f.put(b);
  auto a = f.record("a-game");
  a.coverUrl = "https://img.test/a.png";
  a.pendingPlaytime = 3;
  f.put(a);

  auto ans = f.call("installed_list");
  ASSERT_TRUE(ans.ok);
  const std::string a_text = R"({"buildId":"","coverGradient":"","coverUrl":"https://img.test/a.png","dir":")" + a.dir +
                             R"(","exe":"run","gameId":"g-a-game","glyph":"","installedAt":0,"lastPlayedAt":0,)"
                             R"("pendingPlaytime":3,"platform":"","playtimeSeconds":0,"sizeBytes":0,"slug":"a-game",)"
                             R"("title":"Title a-game","version":""})";
  EXPECT_TRUE(ans.text.starts_with(R"({"installed":[)" + a_text + ",")) << ans.text;
  Json list = Json::parse(ans.text);
  ASSERT_EQ(list["installed"].size(), 2u);
  EXPECT_EQ(list["installed"][1]["slug"], "b-game");
  EXPECT_TRUE(list["installed"][1]["coverUrl"].is_null());
  EXPECT_EQ(list["installed"][1].size(), 16u);
  EXPECT_EQ(list["paused"], Json::array()) << "no downloads folder";
}

// Of six entries only three count: space-race with 5 bytes, its slug keeping its own hyphens,
// empty with 0 bytes, and the folder named like a part file. The .PART file, game-42.part and
// a-b-c-d-e.part are left out; received is the entry's size.
TEST(InstalledList, PausedDownloadsByTheFiveGroupRule) {
  Fixture f;
  write_file(f.downloads / ("space-race-" + k_build + ".part"), "12345");
  write_file(f.downloads / ("empty-" + k_build + ".part"), "");
  write_file(f.downloads / ("caps-" + k_build + ".PART"), "1");
  write_file(f.downloads / "game-42.part", "1");
  write_file(f.downloads / "a-b-c-d-e.part", "1");
  fs::create_directory(f.downloads / ("folder-" + k_build + ".part"));

  Json paused = f.ok("installed_list")["paused"];
  std::map<std::string, Json> by_slug;
  for (const auto& p : paused) by_slug[p["slug"]] = p;
  ASSERT_EQ(by_slug.size(), 3u) << paused;
  EXPECT_EQ(by_slug["space-race"], (Json{{"buildId", k_build}, {"received", 5}, {"slug", "space-race"}}));
  EXPECT_EQ(by_slug["empty"]["received"], 0);
  EXPECT_TRUE(by_slug.contains("folder")) << "the entry's kind plays no part";
}

// No slug or a null slug opens the library itself, a known slug opens its record's dir, and
// host.opened records each path. An unknown slug fails with Not installed and a non-string slug
// with the type error, neither opening anything; a host failure to open is passed back as the
// answer text.
TEST(OpenFolder, OpensTheGameOrTheLibrary) {
  Fixture f;
  f.put(f.record("doom"));
  EXPECT_EQ(f.call("open_folder").text, "null");
  EXPECT_EQ(f.call("open_folder", {{"slug", nullptr}}).text, "null");
  EXPECT_EQ(f.call("open_folder", {{"slug", "doom"}}).text, "null");
  EXPECT_EQ(f.host.opened(),
            (std::vector<std::string>{f.library.native(), f.library.native(), (f.library / "doom").native()}));

  auto missing = f.call("open_folder", {{"slug", "quake"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Not installed");
  auto wrong = f.call("open_folder", {{"slug", 7}});
  EXPECT_EQ(wrong.text, "invalid args `slug` for command `open_folder`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(f.host.opened().size(), 3u);

  f.host.open_failure = "No application knows how to open this folder";
  auto failed = f.call("open_folder");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "No application knows how to open this folder");
}

// Pins the table both ways: exactly these nineteen names, and the ten flagged Runs::inline_, so
// adding, removing or reclassifying a command fails here.
TEST(CommandTable, HoldsAllNineteenCommands) {
  std::set<std::string> names;
  std::set<std::string> inline_names;
  for (const auto& [name, entry] : app::command_table().entries) {
    names.insert(name);
    if (entry.runs == app::Runs::inline_) inline_names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"api", "auth_start", "auth_poll", "auth_status", "auth_logout", "install",
                                          "install_pause", "install_cancel", "installed_list", "uninstall", "launch",
                                          "running", "open_player", "open_folder", "disk_usage", "settings_get",
                                          "settings_set", "platform", "app_quit"}));
  EXPECT_EQ(inline_names,
            (std::set<std::string>{"running", "platform", "app_quit", "disk_usage", "settings_get", "settings_set",
                                   "install_pause", "install_cancel", "installed_list", "open_folder"}));
}

}  // namespace
