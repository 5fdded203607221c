/*
 * Drives Updater end to end against a local release server and a throwaway install folder. The
 * fixture installs an old executable script and creates a release key and a second key. It then
 * signs a newer package with a trusted comment naming version and target, and publishes a release
 * document pointing at it. Tests run check, download and install, separately or as
 * download_and_install. They assert on the program's bytes and mode, on what lies beside it, on
 * server hit counts and on exact error text. expect_untouched is the shared proof that a refused
 * or abandoned update changed nothing.
 */
#include "updater/updater.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixture.h"
#include "support/temp_dir.h"
#include "updater/minisign.h"

namespace updater {
namespace {

using testing::HasSubstr;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using updater_test::base64;

// The two scripts differ only in the version they print, so comparing contents shows which one is
// installed, and both stay runnable.
constexpr const char* k_old_program = "#!/bin/sh\necho parlune 1.0.0\n";
constexpr const char* k_new_program = "#!/bin/sh\necho parlune 1.1.0\n";

// The names are sorted so the listing compares equal to a fixed vector, whatever order directory
// iteration yields.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the permission, setuid, setgid and sticky bits so 0755 compares exactly; a failed stat
// leaves the zeroed struct and gives 0.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// An installed copy of "the program" in its own folder, a release key, and a server
// that publishes a signed 1.1.0 for our target.
class UpdaterEndToEnd : public testing::Test {
 protected:
  // Keys are made first because the package signature needs them. The package is written under
  // keys, not beside the program, so the install folder starts holding only the program, and its
  // bytes equal what the server serves.
  void SetUp() override {
    std::filesystem::create_directories(keys.path());
    key = updater_test::make_key(keys.path(), "release");
    other = updater_test::make_key(keys.path(), "other");
    std::filesystem::create_directories(install_dir);
    program = install_dir / "parlune";
    write_file(program, k_old_program);
    std::filesystem::permissions(program, std::filesystem::perms(0755));

    package = keys / "parlune-1.1.0";
    write_file(package, k_new_program);
    signature = updater_test::sign(key, package, comment_for("1.1.0"));
    publish("1.1.0", base64(signature));
    server.set_file("/launcher/parlune-1.1.0", k_new_program);
  }

  // The trusted comment as the README tells releasers to sign.
  static std::string comment_for(const std::string& version, std::string_view target = target_name()) {
    // Example: version 1.1.0 gives the program name, "1.1.0" and target_name() joined by single
    // blanks, and the refusal messages below quote this whole string.
    return "parlune " + version + " " + std::string(target);
  }

  // Every document points at the same package URL, so only version, signature and target vary
  // between publishes.
  void publish(const std::string& version, const std::string& sig_b64,
               const std::string& target = std::string(target_name())) {
    server.set_document(
        updater_test::release_document(version, target, server.base() + "/launcher/parlune-1.1.0", sig_b64));
  }

  // allow_loopback_http is needed because the test server speaks plain http on loopback; 1.0.0 is
  // the installed version that an offered release must exceed.
  Settings settings() const {
    Settings s;
    s.endpoint = server.endpoint();
    s.pubkey_base64 = key.public_base64();
    s.current_version = "1.0.0";
    s.target = std::string(target_name());
    s.program = program;
    s.transport.allow_loopback_http = true;
    return s;
  }

  // The program is exactly the old one, executable, and nothing else lies beside it.
  void expect_untouched() {
    EXPECT_EQ(read_file(program), k_old_program);
    EXPECT_EQ(mode_of(program), 0755u);
    EXPECT_EQ(names_in(install_dir), std::vector<std::string>{"parlune"});
  }

  TempDir keys;
  TempDir root;
  // Initialised from root, which must stay declared above it; program is set in SetUp because it
  // depends on install_dir.
  std::filesystem::path install_dir = root / "bin";
  std::filesystem::path program;
  std::filesystem::path package;
  updater_test::KeyPair key, other;
  std::string signature;
  updater_test::ReleaseServer server;
};

TEST_F(UpdaterEndToEnd, FindsOnlyANewerVersion) {
  struct Case {
    const char* published;
    bool offered;
  };
  // By semantic version precedence, a pre-release of a higher version is newer and a pre-release
  // of 1.0.0 is older. Build metadata is ignored, so 1.0.0+rebuild equals the installed version
  // and is not offered.
  const Case cases[] = {{"1.1.0", true},  {"1.0.1", true},       {"2.0.0-beta.1", true},  {"1.0.0", false},
                        {"0.9.9", false}, {"1.0.0-rc.1", false}, {"1.0.0+rebuild", false}};
  for (const auto& c : cases) {
    // Each case is re-signed so the signed comment names the published version and only the
    // version comparison decides the outcome.
    publish(c.published, base64(updater_test::sign(key, package, comment_for(c.published))));
    Updater u(settings());
    auto found = u.check();
    ASSERT_TRUE(found) << c.published << ": " << found.error();
    EXPECT_EQ(found->has_value(), c.offered) << c.published;
    if (c.offered) {
      EXPECT_EQ((*found)->version, c.published);
      EXPECT_EQ((*found)->current_version, "1.0.0");
      EXPECT_EQ((*found)->notes, "Fixes");
      EXPECT_EQ((*found)->date, "2025-03-01T10:00:00Z");
    } else {
      // Nothing pending: there is nothing to download.
      EXPECT_EQ(u.download().error(), "no update is available: check for one first");
    }
  }
}

TEST_F(UpdaterEndToEnd, InstallsAGoodPackageInThePlaceOfTheProgram) {
  Updater u(settings());
  auto found = u.check();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
  // Collects each pair of bytes received and expected total that the download reports.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  auto ok =
      u.download_and_install([&](std::uint64_t r, std::optional<std::uint64_t> t) { progress.emplace_back(r, t); });
  ASSERT_TRUE(ok) << ok.error();

  EXPECT_EQ(read_file(program), k_new_program);
  EXPECT_EQ(mode_of(program), 0755u);
  EXPECT_EQ(names_in(install_dir), std::vector<std::string>{"parlune"});
  ASSERT_FALSE(progress.empty());
  // The last report has received the whole package and knows its total, so both values equal the
  // package size.
  EXPECT_EQ(progress.back().first, std::string(k_new_program).size());
  EXPECT_EQ(progress.back().second, std::string(k_new_program).size());
  // The replaced file is the new program and runs.
  EXPECT_EQ(updater_test::run_program({program.string()}), 0);
  // Installed once: a second install has nothing to install.
  EXPECT_EQ(u.install().error(), "no verified update has been downloaded");
}

TEST_F(UpdaterEndToEnd, DownloadThenInstallAsTwoSteps) {
  Updater u(settings());
  ASSERT_TRUE(u.check());
  ASSERT_TRUE(u.download());
  // Verified and waiting beside the program, not executable yet.
  auto names = names_in(install_dir);
  ASSERT_EQ(names.size(), 2u);
  // Exactly one other file lies beside the program, and picking whichever name is not the program
  // avoids relying on sort order.
  auto waiting = install_dir / (names[0] == "parlune" ? names[1] : names[0]);
  EXPECT_THAT(waiting.filename().string(), testing::StartsWith(".parlune.update-"));
  // 0600 shows the waiting download is neither executable nor open to others; only install gives
  // the program its 0755 mode.
  EXPECT_EQ(mode_of(waiting), 0600u);
  EXPECT_EQ(read_file(program), k_old_program);

  ASSERT_TRUE(u.install());
  EXPECT_EQ(read_file(program), k_new_program);
  EXPECT_EQ(names_in(install_dir), std::vector<std::string>{"parlune"});
}

TEST_F(UpdaterEndToEnd, ClearsDownloadsThatAnEarlierRunLeftBehind) {
  write_file(install_dir / ".parlune.update-AbC123", "half a package");
  write_file(install_dir / ".other.update-AbC123", "not ours");
  Updater u(settings());
  ASSERT_TRUE(u.check());
  ASSERT_TRUE(u.download_and_install());
  // The leftover named after this program is cleared while the one named after another program
  // stays, so cleanup goes by this program's own name prefix.
  EXPECT_EQ(names_in(install_dir), (std::vector<std::string>{".other.update-AbC123", "parlune"}));
}

TEST_F(UpdaterEndToEnd, APackageChangedAfterTheDownloadIsNotInstalled) {
  Updater u(settings());
  ASSERT_TRUE(u.check());
  ASSERT_TRUE(u.download());
  // Overwriting the waiting file after verification shows that install checks the bytes again
  // before replacing the program.
  for (auto& name : names_in(install_dir))
    if (name != "parlune") write_file(install_dir / name, "#!/bin/sh\necho swapped\n");
  auto r = u.install();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("the package does not match its signature"));
  expect_untouched();
}

TEST_F(UpdaterEndToEnd, ADownloadNeverInstalledIsDeleted) {
  {
    // The inner scope destroys the Updater before expect_untouched runs, so that destruction is
    // what removes the waiting download.
    Updater u(settings());
    ASSERT_TRUE(u.check());
    ASSERT_TRUE(u.download());
    EXPECT_EQ(names_in(install_dir).size(), 2u);
  }
  expect_untouched();
}

TEST_F(UpdaterEndToEnd, RefusesEveryTamperedReleaseAndChangesNothing) {
  // Splits at each newline without keeping a final empty piece: "a\nb\n" and "a\nb" both give
  // {"a", "b"}.
  auto lines_of = [](const std::string& t) {
    std::vector<std::string> l;
    std::size_t s = 0;
    while (s < t.size()) {
      auto n = t.find('\n', s);
      l.push_back(t.substr(s, n - s));
      s = n == std::string::npos ? t.size() : n + 1;
    }
    return l;
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  // Each case changes the good state reset at the top of the loop and names the error text that
  // must appear, whether check or download_and_install reports it.
  const Case cases[] = {
      {"tampered package",
       [&] { server.set_file("/launcher/parlune-1.1.0", "#!/bin/sh\necho parlune 1.1.0; rm -rf ~\n"); },
       "signature refused: the package does not match its signature"},
      {"truncated package", [&] { server.set_file("/launcher/parlune-1.1.0", "#!/bin/sh\n"); },
       "the package does not match its signature"},
      {"trusted comment changed to name a higher version",
       [&] {
         auto l = lines_of(signature);
         // A minisign signature has four lines: untrusted comment, signature, trusted comment, and
         // a global signature that covers the trusted comment. Rewriting the third line while
         // keeping the fourth must fail that global signature.
         l[2] = "trusted comment: " + comment_for("9.9.9");
         publish("9.9.9", base64(l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3] + "\n"));
       },
       "signature refused: the trusted comment does not match its signature"},
      {"a signed older build re-published as a higher version", [&] { publish("9.9.9", base64(signature)); },
       "signature refused: the trusted comment does not read “" + comment_for("9.9.9") + "”"},
      {"signed for another target",
       [&] { publish("1.1.0", base64(updater_test::sign(key, package, comment_for("1.1.0", "linux-elsewhere")))); },
       "signature refused: the trusted comment does not read “" + comment_for("1.1.0") + "”"},
      {"signed with minisign's default comment",
       [&] {
         // The comment minisign writes by default names no version or target, so it cannot equal
         // the expected comment.
         publish("1.1.0", base64(updater_test::sign(key, package, "timestamp:1740000000\tfile:parlune\thashed")));
       },
       "signature refused: the trusted comment does not read “" + comment_for("1.1.0") + "”"},
      {"signed with more than the version and target",
       [&] { publish("1.1.0", base64(updater_test::sign(key, package, comment_for("1.1.0") + " beta"))); },
       "signature refused: the trusted comment does not read “" + comment_for("1.1.0") + "”"},
      {"signature by another key",
       [&] { publish("1.1.0", base64(updater_test::sign(other, package, comment_for("1.1.0")))); },
       "signature refused: made by key "},
      {"legacy Ed signature",
       [&] { publish("1.1.0", base64(updater_test::sign(key, package, comment_for("1.1.0"), true))); },
       "signature refused: the legacy unhashed form is not accepted"},
      {"broken base64", [&] { publish("1.1.0", base64(signature).substr(1)); },
       "invalid release document: invalid signature: not valid base64"},
      {"signature of raw text, not base64", [&] { publish("1.1.0", signature); },
       "invalid signature: not valid base64"},
      {"document without our target", [&] { publish("1.1.0", base64(signature), "windows-x86_64"); },
       "invalid release document: no package for " + std::string(target_name())},
      {"document not JSON", [&] { server.set_document("<html>503</html>"); }, "invalid release document: not JSON"},
      {"version that does not parse", [&] { publish("1.1", base64(signature)); },
       "invalid release document: version `1.1` is not a semantic version"},
      {"package missing on the server", [&] { server.set_handler("/launcher/parlune-1.1.0", {}); },
       "update download failed: "},
      {"endpoint missing", [&] { server.set_handler("/launcher/latest.json", {}); }, "HTTP status 404"},
      {"package redirected to a file",
       [&] {
         // A redirect to a non-http scheme must end the download with an error instead of reading
         // a local file.
         server.set_handler("/launcher/parlune-1.1.0", [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("file:///etc/passwd");
         });
       },
       "update download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh state for each case.
    publish("1.1.0", base64(signature));
    server.set_file("/launcher/parlune-1.1.0", k_new_program);
    c.arrange();
    Updater u(settings());
    std::string error;
    auto found = u.check();
    if (!found) {
      error = found.error();
    } else {
      // A case that got past check must have been offered an update, and this ASSERT stops the
      // whole test at the first case that was not.
      ASSERT_TRUE(*found) << "no update offered";
      auto r = u.download_and_install();
      ASSERT_FALSE(r) << "installed";
      error = r.error();
    }
    // HasSubstr lets a case name only the stable part of an error, such as the text before a key
    // id or a transport message.
    EXPECT_THAT(error, HasSubstr(c.error));
    expect_untouched();
  }
}

TEST_F(UpdaterEndToEnd, ThePackageMustComeOverHttps) {
  // Even with loopback http allowed, a package elsewhere must be https.
  server.set_document(updater_test::release_document("1.1.0", std::string(target_name()),
                                                     "http://download.parlune.com/parlune", base64(signature)));
  // The https rule covers the package URL from the document even while loopback http is allowed
  // for the endpoint, and check already refuses it.
  Updater u(settings());
  auto found = u.check();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "invalid release document: refused to fetch http://download.parlune.com/parlune: the updater uses "
            "https only");
  expect_untouched();
}

TEST_F(UpdaterEndToEnd, TheProgramsOwnSettingsSpeakHttpsOnly) {
  auto s = settings();
  // A default transport refuses the http endpoint before any request is made, which the zero hit
  // count shows.
  s.transport = {};  // as the program has it
  Updater u(s);
  auto found = u.check();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), HasSubstr("the updater uses https only"));
  EXPECT_EQ(server.hits("/launcher/latest.json"), 0);

  // The built settings point at the running test binary, found through /proc/self/exe.
  auto built = Settings::from_build();
  EXPECT_FALSE(built.transport.allow_loopback_http);
  EXPECT_TRUE(built.endpoint.starts_with("https://"));
  EXPECT_EQ(built.current_version, "1.0.0");
  EXPECT_EQ(built.target, target_name());
  EXPECT_EQ(built.program, std::filesystem::canonical("/proc/self/exe"));
}

TEST_F(UpdaterEndToEnd, RefusesToWorkWithoutAUsableKey) {
  // An empty key and a base64 value the updater must refuse as a key; both fail in check before
  // the server is asked.
  for (const char* pubkey : {"", "bm90IGEga2V5Cg=="}) {
    auto s = settings();
    s.pubkey_base64 = pubkey;
    Updater u(s);
    auto found = u.check();
    ASSERT_FALSE(found) << pubkey;
    EXPECT_THAT(found.error(), HasSubstr("public key"));
  }
  EXPECT_EQ(server.hits("/launcher/latest.json"), 0);
  expect_untouched();
}

TEST_F(UpdaterEndToEnd, AProgramFolderThatCannotHoldTheDownloadFailsBeforeDownloading) {
  write_file(root / "not-a-folder", "");
  auto s = settings();
  // The parent of this path is a regular file, so the download cannot be placed there. The failure
  // comes before the package is requested and leaves that file empty.
  s.program = root / "not-a-folder" / "parlune";
  Updater u(s);
  ASSERT_TRUE(u.check());
  auto r = u.download_and_install();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "cannot write the update into " + (root / "not-a-folder").string() + ": Not a directory (os error 20)");
  EXPECT_EQ(server.hits("/launcher/parlune-1.1.0"), 0);
  EXPECT_EQ(read_file(root / "not-a-folder"), "");
}

TEST_F(UpdaterEndToEnd, OneDownloadAtATime) {
  // The handler below holds the package response until release_package is set, so the first
  // download is still running when the second call starts.
  std::promise<void> release_package;
  auto released = release_package.get_future().share();
  std::promise<void> entered;
  // call_once lets only the first request set entered, since a promise can be set once.
  auto entered_once = std::make_shared<std::once_flag>();
  server.set_handler("/launcher/parlune-1.1.0",
                     [&, released, entered_once](const httplib::Request&, httplib::Response& res) {
                       std::call_once(*entered_once, [&] { entered.set_value(); });
                       // The wait is bounded by the hang guard, so a failing test cannot hold the
                       // server forever.
                       released.wait_for(testing_support::k_hang_guard);
                       res.set_content(k_new_program, "application/octet-stream");
                     });
  Updater u(settings());
  ASSERT_TRUE(u.check());
  auto first = std::async(std::launch::async, [&] { return u.download_and_install(); });
  ASSERT_EQ(entered.get_future().wait_for(testing_support::k_hang_guard), std::future_status::ready);
  // This call is issued while the first one waits in the handler, so the updater must refuse it
  // instead of starting a second download.
  auto second = u.download_and_install();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "an update is already being downloaded or installed");
  release_package.set_value();
  auto ok = first.get();
  EXPECT_TRUE(ok) << ok.error();
  EXPECT_EQ(read_file(program), k_new_program);
}

}  // namespace
}  // namespace updater
