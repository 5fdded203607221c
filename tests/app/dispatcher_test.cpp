/*
 * Tests cover three parts of the command layer. `Decoder` reads named arguments from an
 * invocation's JSON, and each failure yields one text naming the key and the command.
 * `command_dispatcher` finds a name in a command table and either runs the handler inline,
 * answering before it returns, or as a task that answers later on another thread, several of which
 * can run at once. A reply keeps only its first answer. RecordingReply captures that answer:
 * `now()` shows what has arrived so far, and `wait()` blocks until an answer comes.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.h"
#include "support/recording_reply.h"

using app::Decoder;
using core::Json;
using testing_support::invocation;
using testing_support::RecordingReply;
using testing_support::wait_released;

namespace {

// Decodes like a command with a required text `slug` and an optional text `slug2`,
// a required value `meta` and an optional value `body`.
std::string decode(const app::Invocation& inv) {
  // `decode` returns at the first failing argument, so the call order decides which error wins.
  // With empty args, slug is reported even though meta is missing too.
  Decoder d(inv);
  auto slug = d.text("slug");
  if (!slug) return slug.error();
  auto meta = d.any("meta");
  if (!meta) return meta.error();
  // The result is an optional inside the expected. A missing or null key gives an empty optional
  // (printed "none") rather than an error.
  auto body = d.optional_any("body");
  if (!body) return body.error();
  auto opt = d.optional_text("folder");
  if (!opt) return opt.error();
  return "ok " + *slug + " " + meta->dump() + " " + (*body ? (*body)->dump() : "none") + " " + opt->value_or("none");
}

}  // namespace

// Null satisfies a required `any` but counts as absent for optionals. A null required text is a
// type error, and extra keys are ignored.
TEST(Decoder, ArgumentRules) {
  struct Case {
    const char* name;
    Json args;
    std::string expected;
  };
  const Case cases[] = {
      {"all present", {{"slug", "doom"}, {"meta", {{"a", 1}}}, {"body", 2}, {"folder", "f"}}, R"(ok doom {"a":1} 2 f)"},
      {"null meta is a value, null optionals are none",
       {{"slug", "doom"}, {"meta", nullptr}, {"body", nullptr}, {"folder", nullptr}},
       "ok doom null none none"},
      {"extra keys ignored", {{"slug", "doom"}, {"meta", 1}, {"zzz", 5}}, "ok doom 1 none none"},
      {"missing required", Json::object(),
       "invalid args `slug` for command `cmd`: command cmd missing required key slug"},
      {"missing meta",
       {{"slug", "doom"}},
       "invalid args `meta` for command `cmd`: command cmd missing required key meta"},
      {"wrong type",
       {{"slug", 7}, {"meta", 1}},
       "invalid args `slug` for command `cmd`: invalid type: integer `7`, expected a string"},
      {"optional of wrong type",
       {{"slug", "d"}, {"meta", 1}, {"folder", 7}},
       "invalid args `folder` for command `cmd`: invalid type: integer `7`, expected a string"},
      {"null required text",
       {{"slug", nullptr}},
       "invalid args `slug` for command `cmd`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto inv = invocation("cmd", c.args, nullptr);
    EXPECT_EQ(decode(inv), c.expected) << c.name;
  }
}

// Lookup is exact. A wrong case or a trailing space is as unknown as "foo": the dispatcher returns
// false and leaves the reply unanswered.
TEST(Dispatcher, UnknownNamesAreDeclinedWithoutAnswer) {
  app::App a;
  for (const char* name : {"foo", "Settings_get", "settings_get "}) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_FALSE(app::command_dispatcher(a, invocation(name, Json::object(), reply)));
    EXPECT_FALSE(reply->now());
  }
}

TEST(Dispatcher, InlineAnswersBeforeReturningTaskAfter) {
  app::App a;
  std::promise<void> release;
  auto gate = release.get_future().share();
  app::CommandTable table;
  // An inline handler answers on the calling thread, so the reply is there as soon as the
  // dispatcher returns.
  table.add("now", app::Runs::inline_, [](app::App&, app::Invocation& inv) { inv.reply->ok("1"); });
  table.add("later", app::Runs::task, [gate](app::App&, app::Invocation& inv) {
    gate.wait();
    inv.reply->ok("2");
  });
  table.add("throws", app::Runs::task, [](app::App&, app::Invocation&) { throw std::runtime_error("boom"); });

  auto r1 = std::make_shared<RecordingReply>();
  EXPECT_TRUE(app::command_dispatcher(a, invocation("now", Json::object(), r1), table));
  ASSERT_TRUE(r1->now());
  EXPECT_EQ(r1->now()->text, "1");

  auto r2 = std::make_shared<RecordingReply>();
  // The dispatcher returns true while the task still waits on the gate, so no answer exists until
  // `release` is set.
  EXPECT_TRUE(app::command_dispatcher(a, invocation("later", Json::object(), r2), table));
  EXPECT_FALSE(r2->now());
  release.set_value();
  ASSERT_TRUE(r2->wait());
  EXPECT_EQ(r2->now()->text, "2");
  wait_released(r2);

  auto r3 = std::make_shared<RecordingReply>();
  // An exception thrown inside a task becomes an error answer whose text is the exception's
  // message.
  app::command_dispatcher(a, invocation("throws", Json::object(), r3), table);
  auto ans = r3->wait();
  ASSERT_TRUE(ans);
  EXPECT_FALSE(ans->ok);
  EXPECT_EQ(ans->text, "boom");
  wait_released(r3);
}

// Each handler spins until two have started, bounded by `k_hang_guard`. A "false" answer means the
// runs did not overlap.
TEST(Dispatcher, TwoTaskCommandsRunAtTheSameTime) {
  app::App a;
  // Each waits for the other to have started: only concurrent runs finish.
  auto started = std::make_shared<std::atomic<int>>(0);
  app::CommandTable table;
  table.add("meet", app::Runs::task, [started](app::App&, app::Invocation& inv) {
    ++*started;
    auto deadline = std::chrono::steady_clock::now() + testing_support::k_hang_guard;
    while (*started < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    inv.reply->ok(*started >= 2 ? "true" : "false");
  });
  auto r1 = std::make_shared<RecordingReply>();
  auto r2 = std::make_shared<RecordingReply>();
  app::command_dispatcher(a, invocation("meet", Json::object(), r1), table);
  app::command_dispatcher(a, invocation("meet", Json::object(), r2), table);
  EXPECT_EQ(r1->wait()->text, "true");
  EXPECT_EQ(r2->wait()->text, "true");
  wait_released(r1);
  wait_released(r2);
}

TEST(Reply, AnswersOnlyOnce) {
  auto r = std::make_shared<RecordingReply>();
  r->ok("1");
  // The second answer is dropped, and the first (`ok` with "1") stands.
  r->err("late");
  EXPECT_TRUE(r->now()->ok);
  EXPECT_EQ(r->now()->text, "1");
}
