#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "app/dispatcher.h"
#include "app/exit.h"
#include "core/time.h"
#include "core/unique_fd.h"
#include "play/child_process.h"
#include "play/fixture.h"
#include "play/launch.h"
#include "support/recording_reply.h"

namespace fs = std::filesystem;
using core::Json;
using play_testing::PlayTest;
using testing_support::Answer;
using testing_support::closed_base;
using testing_support::invocation;
using testing_support::read_file;
using testing_support::RecordingReply;
using testing_support::write_file;

namespace {

// How a game found itself started.
struct GameRun {
  std::string cwd;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // the PARLUNE_ variables
  std::string ids;                         // process group and session
  std::map<int, std::string> fds;          // open descriptors and what they lead to
};

GameRun read_run(const fs::path& out) {
  GameRun run;
  std::string text = read_file(out);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    auto take = [&](std::string_view key) -> std::optional<std::string> {
      if (!line.starts_with(key)) return std::nullopt;
      return line.substr(key.size());
    };
    if (auto v = take("cwd=")) run.cwd = *v;
    if (auto v = take("arg=")) run.args.push_back(*v);
    if (auto v = take("ids=")) run.ids = *v;
    if (auto v = take("fd=")) {
      auto blank = v->find(' ');
      run.fds[std::stoi(v->substr(0, blank))] = blank == std::string::npos ? "" : v->substr(blank + 1);
    }
    if (auto v = take("env=")) {
      auto eq = v->find('=');
      run.env[v->substr(0, eq)] = v->substr(eq + 1);
    }
  }
  return run;
}

class LaunchTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    out = dir / "run.txt";
  }

  // An executable script at the record's exe that writes how it was started to `out`,
  // adds a line to the starts file, runs `then` and exits with `code`.
  void write_game(const store::Installed& r, int code, const std::string& then = "") const {
    fs::path exe = fs::path(r.dir) / r.exe;
    fs::create_directories(exe.parent_path());
    std::string o = out.native();
    write_file(exe,
               "#!/bin/sh\n{\n"
               "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
               "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
               "  printf 'ids=%s\\n' \"$(cut -d' ' -f5,6 /proc/$$/stat)\"\n"
               "  env | grep '^PARLUNE_' | sed 's/^/env=/'\n"
               "  for f in /proc/$$/fd/*; do printf 'fd=%s %s\\n' \"${f##*/}\" \"$(readlink \"$f\")\"; done\n"
               "} > '" +
                   o +
                   ".tmp'\n"
                   "mv '" +
                   o + ".tmp' '" + o +
                   "'\n"
                   "echo started >> '" +
                   o + ".starts'\n" + then + "\nexit " + std::to_string(code) + "\n");
    ::chmod(exe.c_str(), 0755);
  }
  // A game that waits until the test lets it end (at most the hang guard, so that none outlives a failed test long).
  void write_waiting_game(const store::Installed& r) const {
    std::string go = (dir / "go").native();
    const auto polls = std::to_string(testing_support::k_hang_guard.count() * 20);
    write_game(r, 0, "i=0; while [ ! -e '" + go + "' ] && [ $i -lt " + polls + " ]; do sleep 0.05; i=$((i+1)); done");
  }
  void let_go() const { write_file(dir / "go", ""); }

  std::shared_ptr<RecordingReply> send_launch(const std::string& slug) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(app::command_dispatcher(app, invocation("launch", Json{{"slug", slug}}, reply)));
    return reply;
  }
  RecordingReply::Answer launch(const std::string& slug) {
    auto answer = send_launch(slug)->wait();
    EXPECT_TRUE(answer) << "launch gave no answer";
    return answer.value_or(RecordingReply::Answer{false, "no answer"});
  }

  std::vector<Json> states() const {
    std::vector<Json> out;
    for (const auto& e : host.events("game-state")) out.push_back(e.json());
    return out;
  }
  // Waits for the n-th stopped event and answers it.
  Json wait_stopped(std::size_t n = 1) const {
    auto stopped = [](const std::vector<play_testing::RecordingHost::Event>& events) {
      std::vector<Json> out;
      for (const auto& e : events)
        if (e.json()["running"] == false) out.push_back(e.json());
      return out;
    };
    bool ok = host.wait_events("game-state", [&](const auto& events) { return stopped(events).size() >= n; });
    EXPECT_TRUE(ok) << "no stopped event";
    auto all = stopped(host.events("game-state"));
    return all.size() >= n ? all[n - 1] : Json();
  }
  std::size_t starts() const {
    if (!fs::exists(out.native() + ".starts")) return 0;
    std::string text = read_file(out.native() + ".starts");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  bool running(const std::string& slug) const {
    return app.running.map.with([&](const auto& map) { return map.contains(slug); });
  }

  fs::path out;
};

TEST_F(LaunchTest, NotSignedInGetsTheApiAndGameIdOnly) {
  setenv("PARLUNE_INHERITED_CHECK", "kept", 1);
  auto r = record("doom", "g-1");
  put(r);
  write_game(r, 0);

  auto answer = launch("doom");
  unsetenv("PARLUNE_INHERITED_CHECK");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "null");
  wait_stopped();

  GameRun run = read_run(out);
  EXPECT_TRUE(run.args.empty());
  EXPECT_EQ(run.cwd, fs::canonical(r.dir).native());
  std::map<std::string, std::string> expected{{"PARLUNE_API", platform.base() + "/api/game/v1"},
                                              {"PARLUNE_GAME_ID", "g-1"},
                                              {"PARLUNE_INHERITED_CHECK", "kept"}};
  EXPECT_EQ(run.env, expected);
  EXPECT_EQ(platform.requests().size(), 0u);
  // An ordinary child: the launcher's own process group and session.
  EXPECT_EQ(run.ids, std::to_string(::getpgrp()) + " " + std::to_string(::getsid(0)));
}

TEST_F(LaunchTest, SessionAnswerShapes) {
  struct Case {
    const char* name;
    Answer answer;
    std::vector<std::string> args;
    std::map<std::string, std::string> granted;
    bool offline = false;
  };
  const Case cases[] = {
      {"token only",
       Answer::json(R"({"token":"tok-1"})"),
       {"--parlune-token=tok-1"},
       {{"PARLUNE_PLAYER_TOKEN", "tok-1"}}},
      {"key and name without token",
       Answer::json(R"({"apiKey":"key-1","username":"ada"})"),
       {},
       {{"PARLUNE_GAME_KEY", "key-1"}, {"PARLUNE_USERNAME", "ada"}}},
      {"empty token", Answer::json(R"({"token":""})"), {"--parlune-token="}, {{"PARLUNE_PLAYER_TOKEN", ""}}},
      {"username a number",
       Answer::json(R"({"token":"t","apiKey":"k","username":7})"),
       {"--parlune-token=t"},
       {{"PARLUNE_PLAYER_TOKEN", "t"}, {"PARLUNE_GAME_KEY", "k"}}},
      {"data not an object", Answer::json(R"(["token"])"), {}, {}},
      {"401", Answer::json(R"({"token":"t"})", 401), {}, {}},
      {"500", Answer::json(R"({"token":"t"})", 500), {}, {}},
      {"offline", Answer::json("{}"), {}, {}, true},
  };
  auto r = record("doom", "g-1");
  put(r);
  write_game(r, 0);
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    platform.clear_requests();
    platform.route("POST", "/api/launcher/games/doom/session", c.answer);
    const std::string base = c.offline ? closed_base() : platform.base();
    setenv("PARLUNE_API", base.c_str(), 1);

    auto answer = launch("doom");
    EXPECT_TRUE(answer.ok) << answer.text;
    wait_stopped(++n);
    setenv("PARLUNE_API", platform.base().c_str(), 1);
    EXPECT_EQ(store->token().has_value(), c.answer.status != 401) << "a 401 signs out, nothing else does";

    GameRun run = read_run(out);
    EXPECT_EQ(run.args, c.args);
    std::map<std::string, std::string> expected = c.granted;
    expected["PARLUNE_API"] = base + "/api/game/v1";
    expected["PARLUNE_GAME_ID"] = "g-1";
    EXPECT_EQ(run.env, expected);
    if (!c.offline) {
      auto sent = platform.requests("POST", "/api/launcher/games/doom/session");
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + play_testing::k_token);
      EXPECT_EQ(sent[0].body, "");
    }
  }
}

TEST_F(LaunchTest, WorkingFolderIsTheExecutablesOwn) {
  auto r = record("doom", "g-1");
  r.exe = "bin/start.sh";
  put(r);
  write_game(r, 0);
  EXPECT_TRUE(launch("doom").ok);
  wait_stopped();
  EXPECT_EQ(read_run(out).cwd, fs::canonical(fs::path(r.dir) / "bin").native());
}

TEST_F(LaunchTest, GameGetsOnlyTheStandardStreams) {
  auto r = record("doom", "g-1");
  put(r);
  write_game(r, 0);
  const fs::path held = dir / "held-open";
  write_file(held, "");
  // Opened the way a library would that does not care: no close-on-exec.
  core::UniqueFd low(::open(held.c_str(), O_RDONLY));
  ASSERT_GE(low.get(), 3);
  core::UniqueFd high(::fcntl(low.get(), F_DUPFD, 200));
  ASSERT_GE(high.get(), 200);
  const int high_number = high.get();
  EXPECT_TRUE(launch("doom").ok);
  wait_stopped();
  low.reset();
  high.reset();

  const auto fds = read_run(out).fds;
  for (int standard : {0, 1, 2}) EXPECT_TRUE(fds.contains(standard)) << standard;
  EXPECT_FALSE(fds.contains(high_number));
  // The low number may well be reused by the game's shell; what it leads to may not.
  for (const auto& [fd, target] : fds) EXPECT_NE(target, fs::canonical(held).native()) << fd;
}

TEST_F(LaunchTest, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    std::string exe;  // empty: no executable set; "absent": names nothing; "dangling": a broken link
    bool installed = true;
    bool already_running = false;
    std::string expected;
  };
  const Case cases[] = {
      {"not installed", "start.sh", false, false, "Not installed"},
      {"not installed comes before running", "start.sh", false, true, "Not installed"},
      {"already running", "start.sh", true, true, "Already running"},
      {"running comes before the executable", "", true, true, "Already running"},
      {"no executable", "", true, false,
       "No executable found in this build. Ask the developer to set the launch file in the game editor."},
      {"files gone", "absent", true, false, "Game files are missing – reinstall the game."},
      {"dangling link", "dangling", true, false, "Game files are missing – reinstall the game."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store->installed.set({});
    app.running.map.set({});
    auto r = record("doom", "g-1");
    r.exe = c.exe;
    fs::create_directories(r.dir);
    if (c.exe == "dangling") {
      fs::remove(fs::path(r.dir) / "dangling");
      fs::create_symlink(dir / "nowhere", fs::path(r.dir) / "dangling");
    }
    if (c.installed) put(r);
    if (c.already_running) app.running.map.with([](auto& map) { map["doom"] = 1; });

    auto answer = launch("doom");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.expected);
    EXPECT_EQ(running("doom"), c.already_running) << "a refused launch leaves Running as it was";
  }
  EXPECT_TRUE(host.events("game-state").empty());
  EXPECT_EQ(starts(), 0u);
}

TEST_F(LaunchTest, AFailedStartReleasesTheSlug) {
  auto r = record("doom", "g-1");
  put(r);
  write_game(r, 0);
  ::chmod((fs::path(r.dir) / r.exe).c_str(), 0644);
  sign_in();
  platform.route("POST", "/api/launcher/games/doom/session", Answer::json(R"({"token":"t"})"));

  for (int i = 0; i < 2; ++i) {
    auto answer = launch("doom");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Could not start the game: Permission denied (os error 13)");
    EXPECT_FALSE(running("doom"));
  }
  EXPECT_TRUE(host.events("game-state").empty());
}

TEST_F(LaunchTest, ExitCodesAndBooking) {
  struct Case {
    const char* name;
    int code;
    std::string then;
    Json exit_code;
  };
  const Case cases[] = {
      {"exit 3", 3, "", 3},
      {"killed", 0, "kill -9 $$", nullptr},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = record("doom", "g-1", 7);
    r.playtimeSeconds = 100;
    put(r);
    write_game(r, c.code, c.then);
    const std::uint64_t before = core::now_secs();

    EXPECT_TRUE(launch("doom").ok);
    Json stopped = wait_stopped(++n);
    EXPECT_EQ(stopped["exitCode"], c.exit_code);
    EXPECT_EQ(stopped["slug"], "doom");
    ASSERT_TRUE(stopped["seconds"].is_number_unsigned());
    const std::uint64_t seconds = stopped["seconds"];
    // The short run's own time, however slow the machine: never more than the wall clock saw.
    EXPECT_LE(seconds, core::now_secs() - before + 1);
    EXPECT_FALSE(running("doom"));

    auto booked = get("doom");
    ASSERT_TRUE(booked);
    EXPECT_EQ(booked->playtimeSeconds, 100 + seconds);
    EXPECT_EQ(booked->pendingPlaytime, 7 + seconds);
    EXPECT_GE(booked->lastPlayedAt, before);
    auto saved = Json::parse(read_file(installed_file()));
    EXPECT_EQ(saved["doom"]["playtimeSeconds"], 100 + seconds);
    EXPECT_EQ(saved["doom"]["lastPlayedAt"], booked->lastPlayedAt);
    ASSERT_TRUE(play::wait_until_idle(testing_support::k_hang_guard));
  }
}

TEST_F(LaunchTest, StartedComesBeforeStoppedWithKeysInOrder) {
  auto r = record("doom", "g-1");
  put(r);
  write_game(r, 0);
  EXPECT_TRUE(launch("doom").ok);
  wait_stopped();
  auto events = host.events("game-state");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, R"({"gameId":"g-1","running":true,"slug":"doom"})");
  EXPECT_TRUE(events[1].text.starts_with(R"({"exitCode":0,"running":false,"seconds":)")) << events[1].text;
  EXPECT_TRUE(events[1].text.ends_with(R"(,"slug":"doom"})")) << events[1].text;
}

TEST_F(LaunchTest, RecordRemovedWhileRunning) {
  sign_in();
  platform.route("POST", "/api/launcher/playtime", Answer::json("{}"));
  auto r = record("doom", "g-1", 30);
  put(r);
  put(record("other", "g-2"));
  write_waiting_game(r);

  EXPECT_TRUE(launch("doom").ok);
  ASSERT_TRUE(host.wait_events("game-state", [](const auto& e) { return !e.empty(); }));
  EXPECT_TRUE(running("doom"));
  store->installed.with([](store::InstalledMap& map) { map.erase("doom"); });
  let_go();

  Json stopped = wait_stopped();
  EXPECT_EQ(stopped["exitCode"], 0);
  ASSERT_TRUE(play::wait_until_idle(testing_support::k_hang_guard));
  EXPECT_FALSE(get("doom"));
  auto saved = Json::parse(read_file(installed_file()));
  EXPECT_FALSE(saved.contains("doom"));
  EXPECT_TRUE(saved.contains("other"));
  EXPECT_EQ(platform.count("POST", "/api/launcher/playtime"), 0u) << "no report without a record";
}

TEST_F(LaunchTest, ClockEarlierAtTheEndBooksNothing) {
  auto r = record("doom", "g-1", 5);
  r.playtimeSeconds = 40;
  put(r);
  auto child = play::start_child({"/bin/sh", {"-c", "exit 0"}, {}, {}});
  ASSERT_TRUE(child) << child.error();
  play::watch_game(*child, host, *store, app.running, app.awaited, "doom", core::now_secs() + 3600);

  Json stopped = wait_stopped();
  EXPECT_EQ(stopped["seconds"], 0);
  auto booked = get("doom");
  EXPECT_EQ(booked->playtimeSeconds, 40u);
  EXPECT_EQ(booked->pendingPlaytime, 5u);
}

TEST_F(LaunchTest, TwoLaunchesTogetherStartOneProcess) {
  sign_in();
  Answer slow = Answer::json(R"({"token":"t"})");
  slow.delay = std::chrono::milliseconds(300);
  platform.route("POST", "/api/launcher/games/doom/session", slow);
  auto r = record("doom", "g-1");
  put(r);
  write_waiting_game(r);

  auto first = send_launch("doom");
  ASSERT_TRUE(platform.wait_for_requests(1));
  auto second = send_launch("doom");
  auto a = first->wait();
  auto b = second->wait();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->ok);
  EXPECT_FALSE(b->ok);
  EXPECT_EQ(b->text, "Already running");
  let_go();
  wait_stopped();
  EXPECT_EQ(starts(), 1u);
  EXPECT_EQ(platform.count("POST", "/api/launcher/games/doom/session"), 1u);
}

TEST_F(LaunchTest, PlayTimeReachesThePlatformOnce) {
  sign_in();
  platform.route("POST", "/api/launcher/playtime", Answer::json("{}"));
  auto r = record("doom", "g-1", 30);
  put(r);
  write_game(r, 0);

  EXPECT_TRUE(launch("doom").ok);
  const std::uint64_t seconds = wait_stopped()["seconds"];
  ASSERT_TRUE(play::wait_until_idle(testing_support::k_hang_guard));
  auto sent = platform.requests("POST", "/api/launcher/playtime");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"gameId", "g-1"}, {"seconds", 30 + seconds}}));
  EXPECT_EQ(get("doom")->pendingPlaytime, 0u);
}

TEST_F(LaunchTest, TheExitWaitsForTheReportAfterAGame) {
  sign_in();
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  platform.route("POST", "/api/launcher/playtime", [answered](const testing_support::Received&) {
    answered.wait_for(testing_support::k_hang_guard);
    return Answer::json("{}");
  });
  auto r = record("doom", "g-1", 30);
  put(r);
  write_game(r, 0);

  EXPECT_TRUE(launch("doom").ok);
  wait_stopped();
  ASSERT_TRUE(platform.wait_for_requests(2)) << "the session request, then the report";
  EXPECT_FALSE(app.awaited.wait_idle(std::chrono::milliseconds(0)));
  answer.set_value();
  EXPECT_TRUE(app.awaited.wait_idle(testing_support::k_hang_guard));
}

// The program quits while a game runs on: the session so far is booked and saved at the quit,
// reported by the exit's wait when the platform answers, and never counted twice.
TEST_F(LaunchTest, QuitBooksARunningGamesTimeOnceAndLeavesItRunning) {
  const struct Case {
    const char* name;
    bool online;
  } cases[] = {{"online", true}, {"offline", false}};
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    platform.route("POST", "/api/launcher/playtime", Answer::json("{}"));
    setenv("PARLUNE_API", c.online ? platform.base().c_str() : closed_base().c_str(), 1);
    fs::remove(dir / "go");
    auto r = record("doom", "g-1", 7);
    r.playtimeSeconds = 100;
    put(r);
    write_waiting_game(r);
    const std::size_t reports_before = platform.count("POST", "/api/launcher/playtime");

    ASSERT_TRUE(launch("doom").ok);
    // However the case fails, its game does not outlive it.
    const std::shared_ptr<void> ends(nullptr, [this](void*) { let_go(); });
    // Ten minutes into the game, without waiting for them to pass.
    app.running.map.with([](auto& map) { map["doom"] -= 600; });
    const std::uint64_t quit = core::now_secs();
    // A bound no machine reaches: the exit's wait ends because the report did.
    app::stop_work_for_exit(app, std::chrono::seconds(600));

    const store::Installed booked = get("doom").value_or(r);
    const std::uint64_t at_quit = booked.playtimeSeconds - 100;
    EXPECT_GE(at_quit, 600u);
    EXPECT_LE(at_quit, 600 + core::now_secs() - quit + 1);
    EXPECT_EQ(booked.pendingPlaytime, c.online ? 0 : 7 + at_quit);
    auto saved = Json::parse(read_file(installed_file()));
    EXPECT_EQ(saved["doom"]["playtimeSeconds"], 100 + at_quit);
    EXPECT_EQ(saved["doom"]["pendingPlaytime"], booked.pendingPlaytime);
    auto sent = platform.requests("POST", "/api/launcher/playtime");
    EXPECT_EQ(sent.size(), reports_before + (c.online ? 1 : 0));
    if (c.online && sent.size() > reports_before) {
      EXPECT_EQ(Json::parse(sent.back().body), (Json{{"gameId", "g-1"}, {"seconds", 7 + at_quit}}));
    }
    EXPECT_TRUE(running("doom")) << "the game is the user's: it runs on";
    EXPECT_EQ(host.events("game-state").size(), 2 * n + 1) << "no stopped event";

    // The game ends before the process does: its watcher books only the time after the quit.
    let_go();
    const std::uint64_t after_quit = wait_stopped(++n)["seconds"];
    ASSERT_TRUE(play::wait_until_idle(testing_support::k_hang_guard));
    EXPECT_LE(after_quit, core::now_secs() - quit + 1);
    EXPECT_EQ(get("doom")->playtimeSeconds, 100 + at_quit + after_quit);
    std::uint64_t reported = 0;
    sent = platform.requests("POST", "/api/launcher/playtime");
    for (std::size_t i = reports_before; i < sent.size(); ++i)
      reported += Json::parse(sent[i].body)["seconds"].get<std::uint64_t>();
    EXPECT_EQ(reported + get("doom")->pendingPlaytime, 7 + at_quit + after_quit);
  }
}

// The lines of /proc/{pid}/status that name ignored and blocked signals, as the game saw them.
constexpr const char* k_signals_out = "LAUNCH_TEST_SIGNALS_OUT";

// Run only by the test below, in a process of its own started with SIGQUIT and SIGUSR2 ignored
// and SIGUSR1 blocked, as a shell's background job may start the launcher.
TEST_F(LaunchTest, DISABLED_LaunchUnderInheritedSignals) {
  const char* target = std::getenv(k_signals_out);
  ASSERT_TRUE(target);
  struct sigaction quit;
  ASSERT_EQ(::sigaction(SIGQUIT, nullptr, &quit), 0);
  ASSERT_EQ(quit.sa_handler, SIG_IGN) << "the test's setup did not take";

  auto r = record("doom", "g-1");
  put(r);
  fs::path exe = fs::path(r.dir) / r.exe;
  fs::create_directories(exe.parent_path());
  // grep is exec'd in the shell's own process and reads its own status: a forked child reading
  // the shell's would see the full mask dash holds around its forks.
  write_file(exe, std::string("#!/bin/sh\nexec grep -E '^Sig(Ign|Blk):' /proc/self/status > '") + target + "'\n");
  ::chmod(exe.c_str(), 0755);
  EXPECT_TRUE(launch("doom").ok);
  wait_stopped();
}

TEST(LaunchSignals, AGameStartsWithDefaultDispositionsAndAnEmptyMask) {
  testing_support::TempDir dir;
  const fs::path out = dir / "signals.txt";
  // Everything the child needs is made before the fork: it only sets signals up and execs.
  std::vector<std::string> env{std::string(k_signals_out) + "=" + out.native()};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {"play_tests", "--gtest_also_run_disabled_tests",
                        "--gtest_filter=LaunchTest.DISABLED_LaunchUnderInheritedSignals", nullptr};
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGUSR2, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::execve("/proc/self/exe", const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the launching process failed: " << status;
  EXPECT_EQ(read_file(out), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(GameSession, OnlyStringMembersCount) {
  auto s = play::game_session_from(Json{{"token", nullptr}, {"apiKey", ""}, {"username", Json::array()}});
  EXPECT_FALSE(s.token);
  EXPECT_EQ(s.apiKey, "");
  EXPECT_FALSE(s.username);
  auto none = play::game_session_from(Json("token"));
  EXPECT_FALSE(none.token || none.apiKey || none.username);
}

}  // namespace
