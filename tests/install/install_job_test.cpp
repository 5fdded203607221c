#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "core/time.h"
#include "install/dir_size.h"
#include "install/install_fixture.h"
#include "install/library_layout.h"

namespace fs = std::filesystem;
using core::Json;
using install::JobState;
using install_testing::Build;
using install_testing::InstallFixture;
using install_testing::ScopedEnv;
using testing_support::Answer;
using testing_support::read_file;
using testing_support::write_file;
using namespace std::chrono_literals;

namespace {

// A slow link, so that "downloading" shows and there is time to pause or cancel.
Answer slow(std::size_t chunk = 2000, std::chrono::milliseconds delay = 30ms) {
  // The platform sends the body in pieces of `chunk` bytes with `delay` between them; at the
  // defaults, 2000-byte chunks 30 ms apart, that is about 66 KB a second.
  Answer a;
  a.chunk_size = chunk;
  a.chunk_delay = delay;
  return a;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type bits. A failed stat
// gives 0, so a missing file fails a comparison with 0755 rather than reading an unset struct.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The predicate joins neighbours only when both are "downloading". A run of progress events
// becomes one entry while other repeats stay, e.g.
// {"queued","downloading","downloading","verifying"} gives {"queued","downloading","verifying"}.
std::vector<std::string> collapse_downloading(std::vector<std::string> phases) {
  phases.erase(std::unique(phases.begin(), phases.end(),
                           [](const auto& a, const auto& b) { return a == b && a == "downloading"; }),
               phases.end());
  return phases;
}

}  // namespace

TEST(InstallJob, WholeInstalls) {
  struct Case {
    const char* archive;
    const char* exe;
  };
  // An empty archive makes pack copy the launch script alone, so the game folder holds just
  // game.sh at its top and the record's exe is "game.sh".
  for (const Case& c : {Case{"zip", "bin/game.sh"}, Case{"tar.gz", "bin/game.sh"}, Case{"", "game.sh"}}) {
    SCOPED_TRACE(c.archive);
    InstallFixture f;
    install_testing::make_game_folder(f.tmp / "src");
    Build b = install_testing::pack(f.tmp / "src", c.archive, f.tmp / "out");
    // Pauses long enough that even a client late by seconds reads the build in more than
    // one piece, so that a "downloading" event comes.
    f.publish("doom", b, Json::object(), slow(b.bytes.size() / 8 + 1, 300ms));
    // The meta's title "x" is passed in, yet the record below must carry the manifest's "Title of
    // doom": only the cover fields and glyph are taken from the meta.
    const Json meta = {{"coverUrl", "https://img/doom.png"}, {"coverGradient", "g"}, {"glyph", "D"}, {"title", "x"}};
    // Taken before the job starts, so that installedAt, checked with EXPECT_GE below, must come
    // from this install.
    const auto before = core::now_secs();

    ASSERT_EQ(f.install("doom", meta), "done");

    // The number of progress events depends on timing, so runs of "downloading" are collapsed
    // before the order of phases is compared.
    EXPECT_EQ(collapse_downloading(f.host.phases("doom")),
              (std::vector<std::string>{"queued", "downloading", "verifying", "extracting", "done"}));
    const auto events = f.host.events();
    const std::string size = std::to_string(b.bytes.size());
    // The text is compared byte for byte, so key order and spelling are part of what the page
    // sees. The last event reports the full size as both received and total, with a rate of 0.
    EXPECT_EQ(events.back().text, R"({"slug":"doom","phase":"done","received":)" + size + R"(,"total":)" + size +
                                      R"(,"bytesPerSec":0,"message":""})");
    EXPECT_EQ(events.front().text,
              R"({"slug":"doom","phase":"queued","received":0,"total":0,"bytesPerSec":0,"message":""})");

    const fs::path game = f.library / "doom";
    auto r = f.record("doom");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->gameId, "g-doom");
    EXPECT_EQ(r->title, "Title of doom");
    EXPECT_EQ(r->version, "1.2.3");
    EXPECT_EQ(r->buildId, b.build_id);
    EXPECT_EQ(r->platform, "LINUX");
    EXPECT_EQ(r->dir, game.string());
    EXPECT_EQ(r->exe, c.exe);
    // The recorded size is what the installed folder takes on disk, not the size of the download.
    EXPECT_EQ(r->sizeBytes, install::dir_size(game));
    EXPECT_GE(r->installedAt, before);
    EXPECT_EQ(r->coverUrl, "https://img/doom.png");
    EXPECT_EQ(r->coverGradient, "g");
    EXPECT_EQ(r->glyph, "D");

    // make_game_folder writes the script with mode 0644, so 0755 here shows that the job made the
    // launch target executable.
    EXPECT_EQ(mode_of(game / c.exe), 0755u);
    EXPECT_EQ(read_file(game / ".parlune"), "installed by the Parlune app\n");
    EXPECT_FALSE(fs::exists(f.part("doom", b)));
    // Neither the partial download nor a staging folder outlives a finished install.
    EXPECT_FALSE(fs::exists(f.library / ".doom.staging"));
    // The single-file build has no data folder to check.
    if (std::string(c.archive) != "") {
      EXPECT_EQ(read_file(game / "data" / "level.txt"), "level one\n");
    }

    // The record is also written to installed.json in the store's data folder, not only kept in
    // memory.
    auto saved = core::Json::parse(read_file(f.tmp / "data" / "installed.json"));
    EXPECT_EQ(saved["doom"]["exe"], c.exe);
    auto manifest_requests = f.platform.requests("GET", f.manifest_path("doom"));
    ASSERT_EQ(manifest_requests.size(), 1u);
    // The manifest is fetched exactly once per install, and the platform is named in its query.
    EXPECT_EQ(manifest_requests[0].query, "platform=LINUX");
  }
}

// The store already has a record for "doom" whose dir is the library's own game folder. That
// record is what lets the job replace a folder that carries no marker file.
TEST(InstallJob, ReinstallKeepsTheCountersAndRenewsTheRest) {
  InstallFixture f;
  Build b = f.publish_game("doom", "zip");
  store::Installed old;
  old.slug = "doom";
  old.dir = (f.library / "doom").string();
  old.installedAt = 1;
  old.playtimeSeconds = 3600;
  old.lastPlayedAt = 1700000000;
  old.pendingPlaytime = 42;
  old.coverUrl = "old";
  old.sizeBytes = 999999;
  f.store->installed.with([&](auto& m) { m["doom"] = old; });
  fs::create_directories(f.library / "doom" / "leftover");
  write_file(f.library / "doom" / "leftover" / "old.txt", "old build");

  // A null meta resets the cover fields, while the play counters of the old record are carried
  // over.
  ASSERT_EQ(f.install("doom", nullptr), "done");
  auto r = f.record("doom");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->playtimeSeconds, 3600u);
  EXPECT_EQ(r->lastPlayedAt, 1700000000u);
  EXPECT_EQ(r->pendingPlaytime, 42u);
  EXPECT_GT(r->installedAt, 1u);
  EXPECT_EQ(r->coverUrl, std::nullopt);
  EXPECT_EQ(r->coverGradient, "");
  EXPECT_EQ(r->glyph, "");
  EXPECT_EQ(r->sizeBytes, install::dir_size(f.library / "doom"));
  EXPECT_FALSE(fs::exists(f.library / "doom" / "leftover"));
  // The old build is gone as a whole, not kept aside.
  std::set<std::string> library;
  // Only the downloads folder and the game remain, so no set-aside copy of the old build is left
  // in the library.
  for (const auto& e : fs::directory_iterator(f.library)) library.insert(e.path().filename().native());
  EXPECT_EQ(library, (std::set<std::string>{".parlune-downloads", "doom"}));
}

TEST(InstallJob, LeftoverOfAnInterruptedUpdateGoesAtTheNextInstall) {
  InstallFixture f;
  Build b = f.publish_game("doom", "zip");
  // Both set-aside folders share the same id; only the slug tells them apart, and "doom-2" must
  // survive an install of "doom".
  const fs::path mine = install::set_aside_dir(f.library, "doom", "0123abcd");
  const fs::path others = install::set_aside_dir(f.library, "doom-2", "0123abcd");
  for (const auto& d : {mine, others}) {
    fs::create_directories(d / "bin");
    write_file(d / "bin" / "game.sh", "old build");
  }
  ASSERT_EQ(f.install("doom"), "done");
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_EQ(read_file(others / "bin" / "game.sh"), "old build");
}

// One fixture and one partial file serve three installs in a row, each seeding the .part file
// differently.
TEST(InstallJob, ResumeDecisions) {
  InstallFixture f;
  install_testing::make_game_folder(f.tmp / "src", 50'000);
  Build b = install_testing::pack(f.tmp / "src", "zip", f.tmp / "out");
  const std::string file = "/files/doom.bin";

  // Exactly complete: straight to verifying, nothing fetched.
  f.publish("doom", b);
  // The downloads folder does not exist before the first install, so it is made by hand for the
  // seeded file.
  fs::create_directories(f.part("doom", b).parent_path());
  write_file(f.part("doom", b), b.bytes);
  ASSERT_EQ(f.install("doom"), "done");
  // Without a "downloading" phase, the verifying event (index 1) must still report the full length
  // as received.
  EXPECT_EQ(f.host.phases("doom"), (std::vector<std::string>{"queued", "verifying", "extracting", "done"}));
  EXPECT_EQ(f.host.events()[1].received(), b.bytes.size());
  EXPECT_EQ(f.platform.count("GET", file), 0u);

  // Larger than the manifest's size: thrown away, fetched from 0.
  write_file(f.part("doom", b), b.bytes + "trailing");
  ASSERT_EQ(f.install("doom"), "done");
  ASSERT_EQ(f.platform.count("GET", file), 1u);
  EXPECT_FALSE(f.platform.requests("GET", file)[0].header("range"));

  // A thousand bytes: resumed from there.
  f.platform.clear_requests();
  // With 1000 bytes on disk the request asks for "bytes=1000-" and the rest is appended.
  write_file(f.part("doom", b), b.bytes.substr(0, 1000));
  ASSERT_EQ(f.install("doom"), "done");
  ASSERT_EQ(f.platform.count("GET", file), 1u);
  EXPECT_EQ(f.platform.requests("GET", file)[0].header("range").value_or(""), "bytes=1000-");
}

TEST(InstallJob, SizeThatIsNoIntegerCountsAsUnknown) {
  // Json(1e3) holds a floating-point number, so even a whole value is refused when it is not
  // stored as an integer, as are negatives and strings.
  for (const Json& size : {Json(-1), Json(1.5), Json("1000"), Json(1e3)}) {
    SCOPED_TRACE(size.dump());
    InstallFixture f;
    install_testing::make_game_folder(f.tmp / "src");
    Build b = install_testing::pack(f.tmp / "src", "zip", f.tmp / "out");
    f.publish("doom", b, {{"sizeBytes", size}});
    fs::create_directories(f.part("doom", b).parent_path());
    write_file(f.part("doom", b), b.bytes);
    // Without a size the whole file is asked for again from its end, which the server refuses.
    ASSERT_EQ(f.install("doom"), "error");
    EXPECT_EQ(f.last_message("doom"), "Download failed: HTTP 416 Range Not Satisfiable");
    EXPECT_EQ(f.platform.requests("GET", "/files/doom.bin").at(0).header("range").value_or(""),
              "bytes=" + std::to_string(b.bytes.size()) + "-");
    EXPECT_EQ(read_file(f.part("doom", b)), b.bytes);
  }
}

// The message is the server's "error" string verbatim, even when empty. Any other shape falls back
// to "Could not get the download".
TEST(InstallJob, ManifestFailures) {
  struct Case {
    const char* name;
    Answer answer;
    std::string message;
  };
  const Case cases[] = {
      {"error string", Answer::json(R"({"error":"No Linux build yet"})", 404), "No Linux build yet"},
      {"empty error string", Answer::json(R"({"error":""})", 403), ""},
      {"error of another type", Answer::json(R"({"error":7})", 404), "Could not get the download"},
      {"no body", Answer::text("", "", 500), "Could not get the download"},
      {"looks like a stop", Answer::json(R"({"error":"__pausedX"})", 404), "__pausedX"},
      // Only a request of the user's stops a job, whatever a server answers.
      {"a pause's old text", Answer::json(R"({"error":"__paused"})", 404), "__paused"},
      {"a cancel's old text", Answer::json(R"({"error":"__cancelled"})", 404), "__cancelled"},
  };
  // Texts that look like the job's own stop markers still end as plain errors with that message,
  // never as paused or cancelled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    f.platform.route("GET", f.manifest_path("doom"), c.answer);
    ASSERT_EQ(f.install("doom"), "error");
    EXPECT_EQ(
        f.host.events().back().text,
        R"({"slug":"doom","phase":"error","received":0,"total":0,"bytesPerSec":0,"message":")" + c.message + R"("})");
    // A failed manifest leaves the library folder uncreated.
    EXPECT_FALSE(fs::exists(f.library));
  }
}

TEST(InstallJob, OfflineEvenWithACachedManifest) {
  InstallFixture f;
  Build b = f.publish_game("doom", "zip");
  ASSERT_EQ(f.install("doom"), "done");  // the manifest answer is now cached
  // Cleared so that phases() below shows only the second install.
  f.host.clear();
  // PARLUNE_API now points at port 1 on loopback, where the test expects no answer. A manifest
  // answer cached by the first run must not let the job go on.
  ScopedEnv away("PARLUNE_API", "http://127.0.0.1:1");
  ASSERT_EQ(f.install("doom"), "error");
  EXPECT_EQ(f.host.phases("doom"), (std::vector<std::string>{"queued", "error"}));
  EXPECT_EQ(f.last_message("doom"), "You’re offline – connect to the internet to install games.");
}

TEST(InstallJob, DigestMismatchDeletesThePartialFile) {
  InstallFixture f;
  // Sixty-four 'a' characters give a digest of the right length that cannot match.
  Build b = f.publish_game("doom", "zip", 20'000, {{"sha256", std::string(64, 'a')}});
  ASSERT_EQ(f.install("doom"), "error");
  EXPECT_EQ(f.last_message("doom"), "Download was corrupted (SHA-256 mismatch) – please try again.");
  // A mismatch deletes the partial file and writes no record, so a retry cannot resume from
  // corrupt bytes.
  EXPECT_FALSE(fs::exists(f.part("doom", b)));
  EXPECT_FALSE(f.record("doom"));

  // The next attempt starts from 0; a digest in capitals matches.
  std::string upper = install_testing::sha256_hex(b.bytes);
  // An uppercase copy of the right digest must be accepted, so the comparison ignores case.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  f.publish("doom", b, {{"sha256", upper}});
  f.platform.clear_requests();
  ASSERT_EQ(f.install("doom"), "done");
  // The partial file was deleted, so the retry asks without a Range header.
  EXPECT_FALSE(f.platform.requests("GET", "/files/doom.bin").at(0).header("range"));
}

TEST(InstallJob, NoDigestAcceptsAnyFileAndNoExecutableIsFine) {
  InstallFixture f;
  // The folder has no launch script at all; pack still sets "bin/game.sh", which the manifest's
  // empty "launch" overrides.
  fs::create_directories(f.tmp / "src" / "docs");
  write_file(f.tmp / "src" / "docs" / "readme.txt", "nothing to run");
  Build b = install_testing::pack(f.tmp / "src", "tar.gz", f.tmp / "out");
  // An empty sha256 skips verification, and an empty launch leaves exe empty instead of failing.
  f.publish("doom", b, {{"sha256", ""}, {"launch", ""}});
  ASSERT_EQ(f.install("doom"), "done");
  EXPECT_EQ(f.record("doom")->exe, "");
}

TEST(InstallJob, ExtractionFailureKeepsThePartialFile) {
  InstallFixture f;
  Build b;
  // Bytes that are no ZIP get through download and verifying because the digest is computed from
  // these same bytes; only unpacking fails.
  b.bytes = "this is no zip";
  b.archive = "zip";
  f.publish("doom", b);
  ASSERT_EQ(f.install("doom"), "error");
  EXPECT_TRUE(f.last_message("doom").starts_with("Not a valid ZIP: ")) << f.last_message("doom");
  // The partial file stays as downloaded after a failed unpack, and no game folder is made.
  EXPECT_EQ(read_file(f.part("doom", b)), b.bytes);
  EXPECT_FALSE(fs::exists(f.library / "doom"));
}

TEST(InstallJob, LibraryFolderThatCannotBeWritten) {
  InstallFixture f;
  Build b = f.publish_game("doom", "zip");
  write_file(f.tmp / "a-file", "");
  // The library folder is set below a regular file, so creating it fails with "Not a directory"
  // and the job reports the OS message.
  f.store->settings.with([&](store::Settings& s) { s.libraryDir = (f.tmp / "a-file" / "Games").string(); });
  ASSERT_EQ(f.install("doom"), "error");
  EXPECT_EQ(f.last_message("doom"), "Library folder is not writable: Not a directory (os error 20)");
}

TEST(InstallJob, RefusedNamesTouchNothing) {
  // Each of these slugs is refused before any request is made or any folder is created.
  for (std::string slug : {"..", "a/b", ".x", ""}) {
    SCOPED_TRACE(slug);
    InstallFixture f;
    ASSERT_EQ(f.install(slug), "error");
    EXPECT_EQ(f.last_message(slug), "Can’t install “" + slug + "”: that is not a usable game folder name.");
    EXPECT_TRUE(f.platform.requests().empty());
    EXPECT_FALSE(fs::exists(f.library));
  }
  InstallFixture f;
  // A build id from the manifest that holds path separators is refused as a file name. By then the
  // manifest was fetched, but the library is still untouched.
  Build b = f.publish_game("doom", "zip", 20'000, {{"buildId", "../../escape"}});
  ASSERT_EQ(f.install("doom"), "error");
  EXPECT_EQ(f.last_message("doom"), "Can’t install build “../../escape”: that is not a usable file name.");
  EXPECT_FALSE(fs::exists(f.library));
}

TEST(InstallJob, StalePartialFilesOfThisSlugOnly) {
  InstallFixture f;
  Build b = f.publish_game("space", "zip");
  const fs::path downloads = f.library / ".parlune-downloads";
  fs::create_directories(downloads);
  // A partial file of an earlier build of the same slug is removed when this build downloads.
  const fs::path older = downloads / "space-1111-2222-3333-4444-5555.part";
  // This name starts with "space-" and even carries the current build id, yet belongs to slug
  // "space-race" and must survive.
  const fs::path other = downloads / ("space-race-" + b.build_id + ".part");
  write_file(older, "old build");
  write_file(other, "another game");
  ASSERT_EQ(f.install("space"), "done");
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(read_file(other), "another game");
}

TEST(InstallCommand, ActiveJobIsLeftAlone) {
  InstallFixture f;
  // 200'000 bytes at 4000 bytes per 20 ms keep the job downloading for about a second, time enough
  // for the second start.
  Build b = f.publish_game("doom", "zip", 200'000, Json::object(), slow(4000, 20ms));
  f.start("doom");
  ASSERT_TRUE(f.host.wait_for("doom", "downloading"));
  // Starting again while the first job is under way adds no second job: one "queued" and one
  // manifest request in all.
  f.start("doom");
  ASSERT_TRUE(f.host.wait_for("doom", "done"));
  f.wait_idle();
  auto phases = f.host.phases("doom");
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "queued"), 1);
  EXPECT_EQ(f.platform.count("GET", f.manifest_path("doom")), 1u);
}

// The entry goes first, so that the page may start again on the last event; the task is
// still counted as running then, so that whoever waits for the jobs to be idle may drop
// what they use only after it.
TEST(InstallCommand, CancelAndErrorAreSentAfterTheEntryIsGone) {
  // Checks, at the moment each event is sent, whether the job's entry is still in the map and
  // whether the running count is already idle.
  InstallFixture f;
  Build b = f.publish_game("doom", "zip", 200'000, Json::object(), slow(4000, 20ms));
  // on_emit runs on the job's thread while the test reads `seen` at the end, hence the mutex.
  std::vector<std::pair<std::string, bool>> seen;  // phase, entry present when sent
  bool ever_idle = false;
  std::mutex m;
  f.host.on_emit = [&](const install_testing::Event& e) {
    bool present = f.job_running(e.slug());
    bool idle = f.jobs.running.wait_idle(0ms);
    std::lock_guard lock(m);
    seen.emplace_back(e.phase(), present);
    // The "queued" event is left out of the idle check; every later event must be sent while the
    // task still counts as running.
    ever_idle = ever_idle || (e.phase() != "queued" && idle);
  };
  f.start("doom");
  ASSERT_TRUE(f.host.wait_for("doom", "downloading"));
  f.request("doom", JobState::CancelRequested);
  ASSERT_TRUE(f.host.wait_for("doom", "cancelled"));
  f.wait_idle();
  // A cancel deletes the partial file, unlike a pause.
  EXPECT_FALSE(fs::exists(f.part("doom", b)));
  std::lock_guard lock(m);
  // Every event except the final "cancelled" is sent while the entry is present; "cancelled" comes
  // only after it is gone.
  for (const auto& [phase, present] : seen) EXPECT_EQ(present, phase != "cancelled") << phase;
  EXPECT_FALSE(ever_idle);
}

TEST(InstallCommand, ThrottledPauseThenResumeGivesTheSameBuild) {
  InstallFixture f;
  // The throttle is read from the environment, so the first job downloads slowly enough to be
  // paused part way.
  ScopedEnv throttle("PARLUNE_DL_THROTTLE", "100000");
  Build b = f.publish_game("doom", "zip", 150'000);
  f.start("doom");
  ASSERT_TRUE(f.host.wait_for("doom", "downloading"));
  f.request("doom", JobState::PauseRequested);
  ASSERT_TRUE(f.host.wait_for("doom", "paused"));
  f.wait_idle();
  // The paused event's received count must equal the partial file's length and lie strictly
  // between 0 and the full size.
  const auto paused_at = f.host.events().back().received();
  EXPECT_GT(paused_at, 0u);
  EXPECT_LT(paused_at, b.bytes.size());
  EXPECT_EQ(read_file(f.part("doom", b)), b.bytes.substr(0, paused_at));
  EXPECT_FALSE(f.job_running("doom"));

  // Declared after `throttle`, so it is destroyed first and restores the throttle's value before
  // `throttle` restores the original.
  ScopedEnv fast("PARLUNE_DL_THROTTLE", std::nullopt);
  ASSERT_EQ(f.install("doom"), "done");
  auto reqs = f.platform.requests("GET", "/files/doom.bin");
  ASSERT_EQ(reqs.size(), 2u);
  // The resumed job asks from exactly where the pause left the file.
  EXPECT_EQ(reqs[1].header("range").value_or(""), "bytes=" + std::to_string(paused_at) + "-");
  // The padding matches pattern(150'000, 3), the same seed make_game_folder uses, so the bytes
  // joined across the pause are in order.
  EXPECT_EQ(read_file(f.library / "doom" / "data" / "padding.bin"), install_testing::pattern(150'000, 3));
}

TEST(InstallCommand, InstallRightAfterPauseStartsASecondJob) {
  InstallFixture f;
  install_testing::make_game_folder(f.tmp / "src", 300'000);
  Build b = install_testing::pack(f.tmp / "src", "zip", f.tmp / "out");
  // Slow enough that the first job is still between chunks when the second starts.
  f.publish("doom", b, Json::object(), slow(4000, 100ms));
  f.start("doom");
  ASSERT_TRUE(f.host.wait_for("doom", "downloading"));
  // The shared_ptr is copied out under the map's lock, so the first job's control stays comparable
  // after the entry changes.
  std::shared_ptr<install::JobCtl> first = f.jobs.map.with([](auto& m) { return m.at("doom"); });
  f.request("doom", JobState::PauseRequested);
  // A pause was only requested, so the first job is still in the map; this start must still make a
  // new control rather than be ignored as an active job.
  f.start("doom");
  std::shared_ptr<install::JobCtl> second = f.jobs.map.with([](auto& m) { return m.at("doom"); });
  EXPECT_NE(first, second);
  ASSERT_TRUE(f.host.wait_for("doom", "paused"));
  // The first job's wrapper left the newer entry in place, so requests still reach it.
  EXPECT_EQ(f.jobs.map.with([](auto& m) { return m.at("doom"); }), second);
  // Publishing again replaces the slow route with a full-speed one for the second job.
  f.publish("doom", b);  // full speed from here
  ASSERT_TRUE(f.host.wait_for("doom", "done"));
  f.wait_idle();
  auto phases = f.host.phases("doom");
  // Two jobs ran, each with its own "queued" event.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "queued"), 2);
  EXPECT_EQ(read_file(f.library / "doom" / "data" / "padding.bin"), install_testing::pattern(300'000, 3));
}

// The old job, paused before any answer came, must not keep the resumed one waiting for
// an answer that never comes.
TEST(InstallCommand, ResumeAfterAPauseWhileNoAnswerCameIsNotHeldUp) {
  InstallFixture f;
  Build b = f.publish_game("doom", "zip");
  testing_support::Answer silent;
  // The build route never answers, so the first job is stuck waiting for a response when the pause
  // arrives.
  silent.hang = true;
  f.platform.route("GET", "/files/doom.bin", silent);
  f.start("doom");
  // Two requests mean the manifest was answered and the build request is hanging.
  ASSERT_TRUE(f.platform.wait_for_requests(2));  // the manifest, then the build
  f.request("doom", JobState::PauseRequested);
  f.publish("doom", b);
  f.start("doom");
  ASSERT_TRUE(f.host.wait_for("doom", "done"));
  f.wait_idle();
  // Two build requests: the hung one and the second job's, which got the full file.
  EXPECT_EQ(f.platform.count("GET", "/files/doom.bin"), 2u);
  EXPECT_EQ(read_file(f.library / "doom" / "data" / "level.txt"), "level one\n");
}

TEST(InstallCommand, ALateCancelSparesTheNewerJobsFile) {
  InstallFixture f;
  Build b = f.publish_game("doom", "zip", 300'000);
  // Written on the job's thread from on_emit and read by the test afterwards, hence atomic.
  std::atomic<std::size_t> fetches_when_cancelled{0};
  f.host.on_emit = [&](const install_testing::Event& e) {
    // Records how many build requests had been made when the old job announced its cancel.
    if (e.phase() == "cancelled") fetches_when_cancelled = f.platform.count("GET", "/files/doom.bin");
  };
  {
    // The old job waits between its chunks, so it sees the cancel only a while later.
    ScopedEnv throttle("PARLUNE_DL_THROTTLE", "2000");
    f.start("doom");
    ASSERT_TRUE(f.host.wait_for("doom", "downloading"));
  }
  f.request("doom", JobState::CancelRequested);
  f.publish("doom", b, Json::object(), slow(4000, 10ms));
  f.start("doom");
  // Waits for any terminal event, so a failure shows as a wrong last phase instead of a timeout.
  ASSERT_TRUE(f.host.wait_until([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const auto& e) { return e.phase() == "done" || e.phase() == "error"; });
  }));
  f.wait_idle();
  ASSERT_EQ(f.host.phases("doom").back(), "done") << f.last_message("doom");
  // The newer job fetched nothing before the old one had ended and deleted its file.
  EXPECT_EQ(fetches_when_cancelled.load(), 1u);
  ASSERT_EQ(f.platform.count("GET", "/files/doom.bin"), 2u);
  // The newer job starts from 0 because the cancelled job removed the partial file before it
  // began.
  EXPECT_FALSE(f.platform.requests("GET", "/files/doom.bin")[1].header("range"));
  EXPECT_EQ(read_file(f.library / "doom" / "data" / "padding.bin"), install_testing::pattern(300'000, 3));
  EXPECT_FALSE(fs::exists(f.part("doom", b)));
}

// A folder the launcher did not make is never replaced: the user's own files under a
// name that happens to be a game's.
TEST(InstallJob, AFolderItDidNotMakeIsLeftAlone) {
  struct Case {
    const char* name;
    // A plain function pointer, so each case's setup is a captureless lambda that takes the
    // fixture.
    void (*prepare)(InstallFixture&);
  };
  const Case cases[] = {
      {"a folder with saves, no record",
       [](InstallFixture& f) {
         fs::create_directories(f.library / "doom" / "saves");
         write_file(f.library / "doom" / "saves" / "slot1.sav", "precious");
       }},
      {"the record names another folder",
       [](InstallFixture& f) {
         fs::create_directories(f.library / "doom" / "saves");
         write_file(f.library / "doom" / "saves" / "slot1.sav", "precious");
         store::Installed old;
         old.slug = "doom";
         old.dir = (f.tmp / "OldGames" / "doom").string();
         f.store->installed.with([&](auto& m) { m["doom"] = old; });
       }},
      {"a file of that name",
       [](InstallFixture& f) {
         fs::create_directories(f.library);
         write_file(f.library / "doom", "precious");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    Build b = f.publish_game("doom", "zip");
    c.prepare(f);
    // Taken after setup so that the record is neither added nor removed by the refused install.
    const auto before = f.record("doom");

    ASSERT_EQ(f.install("doom"), "error");
    EXPECT_EQ(f.last_message("doom"), "“" + (f.library / "doom").string() +
                                          "” already exists and was not installed by Parlune. Move or rename it, "
                                          "then install again.");
    // In the "file" case the precious bytes are the file at the game's path itself.
    const fs::path mine =
        fs::is_directory(f.library / "doom") ? f.library / "doom" / "saves" / "slot1.sav" : f.library / "doom";
    EXPECT_EQ(read_file(mine), "precious");
    EXPECT_EQ(f.record("doom").has_value(), before.has_value());
    // The download completed and verified before the refusal, and the partial file is kept for the
    // retry.
    EXPECT_EQ(read_file(f.part("doom", b)), b.bytes);
    EXPECT_FALSE(fs::exists(f.library / ".doom.staging"));

    // Moved out of the way by the user, the retry needs no second download.
    fs::rename(f.library / "doom", f.tmp / "moved");
    ASSERT_EQ(f.install("doom"), "done");
    EXPECT_EQ(f.platform.count("GET", "/files/doom.bin"), 1u);
    EXPECT_EQ(read_file(f.library / "doom" / "data" / "level.txt"), "level one\n");
  }
}

// The check before unpacking is not the last word: what stands at the game's place when
// the new build moves in is judged again, once it is aside.
TEST(InstallJob, AFolderMadeWhileTheBuildUnpacksIsPutBack) {
  struct Case {
    const char* name;
    bool earlier_install;  // a marked copy stood there, recorded in an earlier library
  };
  // In both cases the folder that stands at the game's place when the new build moves in was made
  // during unpacking, not by the launcher.
  for (const Case& c : {Case{"nothing stood there", false}, Case{"a marked copy was replaced by hand", true}}) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    Build b = f.publish_game("doom", "zip");
    const fs::path game = f.library / "doom";
    // A marked folder with a record that points at another library would pass the first check; the
    // hook then replaces it by hand.
    if (c.earlier_install) {
      fs::create_directories(game);
      write_file(game / ".parlune", "installed by the Parlune app\n");
      store::Installed old;
      old.slug = "doom";
      old.dir = (f.tmp / "OldGames" / "doom").string();
      f.store->installed.with([&](auto& m) { m["doom"] = old; });
    }
    const auto before = f.record("doom");
    // Runs when "extracting" is sent and puts user files at the game's place while the build
    // unpacks elsewhere.
    f.host.on_emit = [&](const testing_support::Event& e) {
      if (e.phase() != "extracting") return;
      fs::remove_all(game);
      fs::create_directories(game / "saves");
      write_file(game / "saves" / "slot1.sav", "precious");
    };

    ASSERT_EQ(f.install("doom"), "error");
    EXPECT_EQ(f.last_message("doom"), "“" + game.string() +
                                          "” already exists and was not installed by Parlune. Move or rename it, "
                                          "then install again.");
    EXPECT_EQ(read_file(game / "saves" / "slot1.sav"), "precious");
    // The record is left exactly as it was before the install.
    EXPECT_EQ(f.record("doom"), before);
    EXPECT_EQ(read_file(f.part("doom", b)), b.bytes);
    std::set<std::string> library;
    for (const auto& e : fs::directory_iterator(f.library)) library.insert(e.path().filename().native());
    // No staging or set-aside folder is left beside the user's folder.
    EXPECT_EQ(library, (std::set<std::string>{".parlune-downloads", "doom"}));
  }
}

// A process ended between the two renames of an update: the recorded build lies aside and
// the game folder is missing. It is put back before anything else.
TEST(InstallJob, ABuildSetAsideByAnUpdateCutShortComesBack) {
  InstallFixture f;
  // The digest can never match, so the download fails; the restore must already have happened
  // before that.
  Build b = f.publish_game("doom", "zip", 20'000, {{"sha256", std::string(64, 'a')}});
  const fs::path aside = install::set_aside_dir(f.library, "doom", "0123abcd");
  fs::create_directories(aside / "bin");
  write_file(aside / "bin" / "game.sh", "old build");
  write_file(aside / ".parlune", "installed by the Parlune app\n");
  store::Installed old;
  old.slug = "doom";
  old.dir = (f.library / "doom").string();
  // The record names the library's own folder, which does not exist; only the set-aside copy does.
  f.store->installed.with([&](auto& m) { m["doom"] = old; });

  ASSERT_EQ(f.install("doom"), "error");  // the download is corrupt: the old build stays
  EXPECT_EQ(read_file(f.library / "doom" / "bin" / "game.sh"), "old build");
  // The set-aside copy was moved back to the game's folder, so it is gone from its aside name.
  EXPECT_FALSE(fs::exists(aside));
}

// After a change of the library folder the next install goes to the new one; the copy in
// the earlier one goes once the new record is saved, when it is the launcher's and does
// not hold the new one.
TEST(InstallJob, ACopyInAnEarlierLibraryGoesWhenItIsTheLaunchers) {
  struct Case {
    const char* name;
    bool marked;
    bool inside;  // the new library lies inside the earlier copy
    bool removed;
  };
  // Only a marked copy that does not hold the new library is removed; an unmarked one, or one the
  // new library lies inside, is kept.
  for (const Case& c : {Case{"marked", true, false, true}, Case{"unmarked", false, false, false},
                        Case{"holding the new library", true, true, false}}) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    Build b = f.publish_game("doom", "zip");
    ASSERT_EQ(f.install("doom"), "done");
    const fs::path earlier = f.library / "doom";
    // Deleting the marker makes the earlier copy look like a folder the launcher did not make.
    if (!c.marked) fs::remove(earlier / ".parlune");
    write_file(earlier / "slot.sav", "precious");
    // In the "inside" case the new library is the earlier game folder itself, so the new game
    // lands at earlier/doom/doom.
    const fs::path next = c.inside ? earlier : f.tmp / "NewGames";
    f.store->settings.with([&](store::Settings& s) { s.libraryDir = next.string(); });

    ASSERT_EQ(f.install("doom"), "done");
    EXPECT_EQ(f.record("doom")->dir, (next / "doom").string());
    EXPECT_EQ(read_file(next / "doom" / "data" / "level.txt"), "level one\n");
    EXPECT_EQ(!fs::exists(earlier / "data" / "level.txt"), c.removed);
    // The game's own files go with it to the new folder.
    EXPECT_EQ(read_file(c.removed ? next / "doom" / "slot.sav" : earlier / "slot.sav"), "precious");
  }
}

namespace {

// Sets the modification time of `path` to `secs_ago` seconds before now, links not followed.
void age(const fs::path& path, int secs_ago) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // The same time is used for access and modification; utimensat takes access first, then
  // modification.
  times[0].tv_sec -= secs_ago;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

// Saves and settings that a game keeps beside itself outlive an update; what the old build
// shipped goes, and where both have a file, the new build's wins. A game installed before
// the list of shipped files existed is judged by the marker's time.
TEST(InstallJob, AnUpdateKeepsWhatTheGameWroteIntoItsFolder) {
  // Runs once with the shipped-files list and once without it, where the marker's time decides
  // what the game wrote.
  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "by the list of shipped files" : "by the marker's time");
    InstallFixture f;
    f.publish_game("doom", "zip");
    ASSERT_EQ(f.install("doom"), "done");
    const fs::path game = f.library / "doom";
    if (!listed) {
      // Without the list, files are judged by time: everything from the first build is aged two
      // hours and the marker one hour, so the game's later writes are newer than the marker.
      ASSERT_TRUE(fs::remove(game / ".parlune-files"));
      for (const auto& e : fs::recursive_directory_iterator(game)) age(e.path(), 7200);
      age(game, 7200);
      age(game / ".parlune", 3600);
    }
    // The game at play.
    fs::create_directories(game / "saves" / "slot1");
    write_file(game / "saves" / "slot1" / "save.dat", "precious");
    // config.ini is not in either build, so it must be kept as the game's own.
    write_file(game / "data" / "config.ini", "mine");
    // settings.cfg is shipped by the second build, so the build's copy wins over the game's.
    write_file(game / "settings.cfg", "user settings");
    write_file(game / "data" / "level.txt", "edited by the game");

    const fs::path next = f.tmp / "next";
    fs::create_directories(next / "bin");
    fs::create_directories(next / "data");
    write_file(next / "bin" / "game.sh", "#!/bin/sh\necho two\n");
    write_file(next / "data" / "level.txt", "level two\n");
    write_file(next / "settings.cfg", "new defaults");
    Build two = install_testing::pack(next, "zip", f.tmp / "out2");
    // A new build id makes this an update of the recorded install rather than a repeat.
    two.build_id = "0b1c2d3e-aaaa-bbbb-cccc-000000000002";
    f.publish("doom", two);
    ASSERT_EQ(f.install("doom"), "done") << f.last_message("doom");

    EXPECT_EQ(read_file(game / "saves" / "slot1" / "save.dat"), "precious");
    EXPECT_EQ(read_file(game / "data" / "config.ini"), "mine");
    EXPECT_EQ(read_file(game / "settings.cfg"), "new defaults");
    EXPECT_EQ(read_file(game / "data" / "level.txt"), "level two\n");
    EXPECT_EQ(read_file(game / "bin" / "game.sh"), "#!/bin/sh\necho two\n");
    // padding.bin was shipped by the first build and not by the second, so it goes.
    EXPECT_FALSE(fs::exists(game / "data" / "padding.bin"));
    EXPECT_EQ(f.record("doom")->sizeBytes, install::dir_size(game));
    std::set<std::string> library;
    for (const auto& e : fs::directory_iterator(f.library)) library.insert(e.path().filename().native());
    EXPECT_EQ(library, (std::set<std::string>{".parlune-downloads", "doom"}));

    // What was carried over is the game's, not the build's: the next update keeps it too.
    two.build_id = "0b1c2d3e-aaaa-bbbb-cccc-000000000003";
    f.publish("doom", two);
    ASSERT_EQ(f.install("doom"), "done") << f.last_message("doom");
    EXPECT_EQ(read_file(game / "saves" / "slot1" / "save.dat"), "precious");
    EXPECT_EQ(read_file(game / "data" / "config.ini"), "mine");
  }
}
