// The shell itself in a real window: events from worker threads to every listening
// page, windows made from a worker thread, an answer that arrives after its page
// reloaded, a close that waits for the page's unload handlers, and a quit that lets every
// page run them. Runs under scripts/with-display.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/json.h"
#include "shell/shell.h"
#include "support/hang_guard.h"

namespace shell_test {
std::span<const config::EmbeddedFile> page_files();
}

namespace {

using core::Json;

config::Context test_context() {
  config::Context ctx;
  ctx.identity = {"Test", "0.1.0", "org.example.test"};
  config::WindowConfig one;
  one.label = "one";
  one.url = "index.html";
  one.title = "one";
  ctx.windows.push_back(one);
  ctx.csp = "default-src 'self'; script-src 'self'; connect-src ipc:";
  ctx.files = shell_test::page_files();
  // Grants each command the test pages send, plus the event plugin's listen and unlisten, to both
  // windows.
  for (const char* key : {"ready", "got", "slow", "reload-me", "second", "late-answer-seen", "closing", "unloaded",
                          "plugin:event|listen", "plugin:event|unlisten"})
    for (const char* window : {"one", "two"}) ctx.allow_lists.grant(key, {window, true, {}});
  return ctx;
}

// Ends the process when a run hangs; the loop has no timeout of its own.
std::shared_ptr<std::atomic<bool>> watchdog(const char* name) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread([finished, name] {
    auto guard = std::chrono::steady_clock::now() + testing_support::k_hang_guard;
    while (!*finished && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!*finished) {
      std::fprintf(stderr, "%s timed out\n", name);
      std::_Exit(99);
    }
  }).detach();
  return finished;
}

// Shared by the command callback and worker threads. calls keeps every command name in arrival
// order; got keeps only the arguments of "got" commands.
struct Recorder {
  std::mutex mutex;
  std::vector<Json> got;
  std::vector<std::string> calls;
  void add(const std::string& command, const Json& args) {
    std::lock_guard lock(mutex);
    calls.push_back(command);
    if (command == "got") got.push_back(args);
  }
};

TEST(ShellWindow, EventsRepliesAndWindowsAcrossThreads) {
  auto ctx = test_context();
  auto built = shell::Shell::build(ctx);
  ASSERT_TRUE(built) << "no display";
  shell::Shell& sh = **built;
  Recorder rec;
  std::shared_ptr<core::Reply> slow;
  std::vector<std::thread> workers;
  int ready = 0;

  // Work that calls back into sh is started on worker threads, which are joined only after run
  // returns.
  sh.on_command([&](core::Invocation inv) {
    rec.add(inv.command, inv.args);
    const std::string& c = inv.command;
    if (c == "ready") {
      ++ready;
      if (inv.window == "one") {
        // Window "two" is made from a worker thread, which waits until it exists.
        inv.reply->ok("\"stay\"");
        workers.emplace_back([&sh] {
          auto made = sh.create_window({"two", "index.html", "two", 400, 300, 0, 0, true, true, true});
          EXPECT_TRUE(made) << (made ? "" : made.error());
          // A second create with a label that is still open must fail.
          auto again = sh.create_window({"two", "index.html", "two", 400, 300, 0, 0, true, true, true});
          EXPECT_FALSE(again);
        });
      } else {
        inv.reply->ok("\"reload\"");
        // Both pages listen now: one event from a worker reaches each of them.
        workers.emplace_back([&sh] { sh.emit("tick", R"({"n":1})"); });
      }
    } else if (c == "slow") {
      // The reply is kept and answered later from a worker; "late-answer-seen" reports if that
      // answer still reached a page.
      slow = inv.reply;  // answered only after its page is gone
    } else if (c == "second") {
      inv.reply->ok("null");
      // Copies the stored reply into the worker so it stays alive after the callback returns.
      workers.emplace_back([&sh, reply = slow] {
        reply->ok("\"too late\"");
        sh.emit("tick", R"({"n":2})");
      });
    } else if (c == "got") {
      inv.reply->ok("null");
      std::lock_guard lock(rec.mutex);
      // Checked under rec's lock: the fourth "got" is the last expected delivery, after which a
      // worker closes two and asks for exit code 7.
      if (rec.got.size() == 4) {
        workers.emplace_back([&sh] {
          sh.close_window("two");  // waits until it is gone
          sh.request_exit(7);
        });
      }
    } else if (c == "late-answer-seen") {
      ADD_FAILURE() << "an answer reached a page that had gone";
      inv.reply->ok("null");
    } else {
      inv.reply->ok("null");
    }
    return true;
  });
  auto finished = watchdog("shell window test");

  // Blocks until the loop ends, returning the exit code or an error text.
  auto code = sh.run();
  for (auto& w : workers) w.join();
  *finished = true;
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 7);
  EXPECT_EQ(ready, 2);
  EXPECT_FALSE(sh.has_window("two"));

  std::vector<std::string> got;
  // Each entry holds the window label, which page load (/1 or /2) and the compact payload. They
  // are sorted because deliveries across windows arrive in no fixed order.
  for (const auto& g : rec.got)
    got.push_back(g["label"].get<std::string>() + (g["second"].get<bool>() ? "/2:" : "/1:") +
                  core::to_compact(g["payload"]));
  std::sort(got.begin(), got.end());
  // n=1 reached both first pages; n=2 both pages after two reloaded and one did not.
  EXPECT_EQ(got,
            (std::vector<std::string>{R"(one/1:{"n":1})", R"(one/1:{"n":2})", R"(two/1:{"n":1})", R"(two/2:{"n":2})"}));
}

TEST(ShellWindow, CloseWaitsUntilABusyPageHasRunItsUnloadHandlers) {
  auto ctx = test_context();
  // With the #unload fragment the page sends "closing" and later "unloaded".
  ctx.windows[0].url = "index.html#unload";
  auto built = shell::Shell::build(ctx);
  ASSERT_TRUE(built) << "no display";
  shell::Shell& sh = **built;
  Recorder rec;
  std::vector<std::string> seen_when_closed;
  std::thread worker;
  sh.on_command([&](core::Invocation inv) {
    rec.add(inv.command, inv.args);
    inv.reply->ok("null");
    if (inv.command == "closing") {
      // close_window is called from a worker and returns once the window is gone. The calls copied
      // right after must already include "unloaded".
      worker = std::thread([&] {
        sh.close_window("one");
        std::lock_guard lock(rec.mutex);
        seen_when_closed = rec.calls;
      });
    }
    return true;
  });
  auto finished = watchdog("close test");
  auto code = sh.run();
  worker.join();
  *finished = true;
  ASSERT_TRUE(code);
  // Closing the only window ends run with code 0.
  EXPECT_EQ(*code, 0) << "the last window closed";
  EXPECT_EQ(seen_when_closed, (std::vector<std::string>{"closing", "unloaded"}));
}

TEST(ShellWindow, QuitLetsEveryPageRunItsUnloadHandlersHiddenOnesToo) {
  auto ctx = test_context();
  ctx.windows[0].url = "index.html#unload";
  auto built = shell::Shell::build(ctx);
  ASSERT_TRUE(built) << "no display";
  shell::Shell& sh = **built;
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::thread> workers;
  sh.on_command([&](core::Invocation inv) {
    {
      std::lock_guard lock(mutex);
      calls.push_back(inv.window + ":" + inv.command);
    }
    inv.reply->ok("null");
    if (inv.command != "closing") return true;
    if (inv.window == "one") {
      workers.emplace_back([&sh] {
        // Window two is made with #unload as well, so both pages report closing and unloading.
        auto made = sh.create_window({"two", "index.html#unload", "two", 400, 300, 0, 0, true, true, true});
        EXPECT_TRUE(made) << (made ? "" : made.error());
      });
    } else {
      // Two is still busy when the quit reaches it; one is hidden, as in the tray.
      sh.hide_window("one");
      workers.emplace_back([&sh] { sh.request_exit(5); });
    }
    return true;
  });
  auto finished = watchdog("quit test");
  auto code = sh.run();
  for (auto& w : workers) w.join();
  *finished = true;
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 5) << "the code asked for, not the last window's";
  EXPECT_FALSE(sh.has_window("one"));
  EXPECT_FALSE(sh.has_window("two"));
  // Sorted because the two windows' commands interleave.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"one:closing", "one:unloaded", "two:closing", "two:unloaded"}));
}

TEST(ShellWindow, PostedWorkThatThrowsIsReportedAndTheLoopGoesOn) {
  auto ctx = test_context();
  auto built = shell::Shell::build(ctx);
  ASSERT_TRUE(built) << "no display";
  shell::Shell& sh = **built;
  sh.on_setup([&]() -> std::expected<void, std::string> {
    // Posted from setup: a std::runtime_error, then a thrown int, then the exit request. The loop
    // must survive both throws to reach the third.
    sh.post([] { throw std::runtime_error("boom"); });
    sh.post([] { throw 1; });
    sh.post([&sh] { sh.request_exit(3); });
    return {};
  });
  auto finished = watchdog("posted work test");
  // Captures stderr around run: the exception's text is reported for runtime_error, and a bare
  // message for the int.
  testing::internal::CaptureStderr();
  auto code = sh.run();
  std::string err = testing::internal::GetCapturedStderr();
  *finished = true;
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 3);
  EXPECT_NE(err.find("posted work failed: boom\n"), std::string::npos) << err;
  EXPECT_NE(err.find("posted work failed\n"), std::string::npos) << err;
}

TEST(ShellWindow, SetupErrorEndsRunWithItsText) {
  auto ctx = test_context();
  auto built = shell::Shell::build(ctx);
  ASSERT_TRUE(built);
  (*built)->on_setup([]() -> std::expected<void, std::string> { return std::unexpected("no menu"); });
  auto code = (*built)->run();
  ASSERT_FALSE(code);
  // The setup hook's error text, with a prefix, comes back from run instead of an exit code.
  EXPECT_EQ(code.error(), "error encountered during setup hook: no menu");
}

}  // namespace
