/*
 * Tests the core JSON writers and readers. The pretty form must match fixed bytes. The compact
 * form sorts the keys of a plain Json. Each DuplicateKeys mode must accept or refuse the same
 * inputs, and the 512-level depth limit must hold in every mode. The members reader must keep
 * every top-level member in file order.
 */
#include <gtest/gtest.h>

#include "core/json.h"

using core::Json;
using core::OrderedJson;

TEST(Json, PrettyFormMatchesTheStoreFilesByteForByte) {
  OrderedJson j = OrderedJson::object();
  j["b"] = "tab\tquote\"slash/back\\ctl\x01 é";
  j["a"] = OrderedJson::object();
  // The largest uint64 value must print in full, not as a float.
  j["n"] = 18446744073709551615ull;
  j["x"] = nullptr;
  // OrderedJson keeps insertion order, so "b" comes before "a", and an empty object prints as {}
  // with no line break inside.
  EXPECT_EQ(core::to_pretty(j),
            "{\n  \"b\": \"tab\\tquote\\\"slash/back\\\\ctl\\u0001 é\",\n  \"a\": {},\n"
            "  \"n\": 18446744073709551615,\n  \"x\": null\n}");
  EXPECT_EQ(core::to_pretty(OrderedJson::object()), "{}");
}

TEST(Json, CompactFormHasNoWhiteSpaceAndSortedKeysForValues) {
  Json j = {{"version", "1.0.0"}, {"apiBase", "x"}, {"platform", "LINUX"}};
  // Keys are given out of order, so this shows that a plain Json writes them sorted.
  EXPECT_EQ(core::to_compact(j), R"({"apiBase":"x","platform":"LINUX","version":"1.0.0"})");
}

TEST(Json, StrictReader) {
  struct Case {
    const char* text;
    core::DuplicateKeys dup;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1})", core::DuplicateKeys::refuse, true},
      {R"({"a":1,"a":2})", core::DuplicateKeys::refuse, false},
      {R"({"a":{"k":1,"k":2}})", core::DuplicateKeys::later_wins_at_top, false},
      {R"({"a":1,"a":2})", core::DuplicateKeys::later_wins_at_top, true},
      {R"([{"k":1},{"k":2}])", core::DuplicateKeys::refuse, true},
      {R"({"a":1} x)", core::DuplicateKeys::refuse, false},
      {" {\"a\":1} \r\n\t", core::DuplicateKeys::refuse, true},
      {"", core::DuplicateKeys::refuse, false},
      {"{\"a\":\"\xff\"}", core::DuplicateKeys::refuse, false},
  };
  for (const auto& c : cases) {
    auto r = core::parse_strict(c.text, c.dup);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
  }
  auto later = core::parse_strict(R"({"a":1,"a":2})", core::DuplicateKeys::later_wins_at_top);
  EXPECT_EQ((*later)["a"], 2);
}

// `depth` openings around `inner`, then the matching closings.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Json, NestingDeeperThanTheLimitIsRefusedInEveryMode) {
  const std::size_t limit = core::k_max_json_depth;
  struct Case {
    std::string text;
    bool ok;
  };
  // Levels count both brackets and braces. Cases at exactly the limit pass, and one more level
  // fails.
  const Case cases[] = {
      {nested(limit, "[", "", "]"), true},
      {nested(limit - 1, "{\"k\":", "[]", "}"), true},
      {nested(limit / 2, "[{\"k\":", "1", "}]"), true},
      {nested(limit + 1, "[", "", "]"), false},
      {nested(limit, "{\"k\":", "{}", "}"), false},
      {nested(limit / 2, "[{\"k\":", "[1]", "}]"), false},
      {nested(200000, "[", "", "]"), false},
      {std::string(200000, '['), false},
  };
  for (auto dup :
       {core::DuplicateKeys::refuse, core::DuplicateKeys::later_wins_at_top, core::DuplicateKeys::later_wins}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text.substr(0, 12) + "… " + std::to_string(c.text.size()) + " bytes");
      auto r = core::parse_json(c.text, dup);
      ASSERT_EQ(r.has_value(), c.ok);
      if (r) {
        // The accepted inputs contain no white space and each object has a single key, so the
        // compact output must equal the input exactly.
        EXPECT_EQ(core::to_compact(*r), c.text);
      } else {
        EXPECT_TRUE(r.error().too_deep);
        EXPECT_EQ(r.error().message, "nested deeper than 512 levels");
      }
    }
  }
  // A trailing comma is a syntax error, and too_deep must stay false for it.
  auto syntax = core::parse_json("[[1,]]", core::DuplicateKeys::refuse);
  ASSERT_FALSE(syntax);
  EXPECT_FALSE(syntax.error().too_deep);
  // parse_strict returns its error as a plain string, with the same depth message.
  EXPECT_EQ(core::parse_strict(nested(limit + 1, "[", "", "]")).error(), "nested deeper than 512 levels");
}

TEST(Json, LaterWinsEverywhereTakesTheLastMemberOfEachObject) {
  auto r =
      core::parse_json(R"({"a":{"k":1,"k":2},"b":[{"x":1,"x":3}],"a":{"k":4,"k":5}})", core::DuplicateKeys::later_wins);
  ASSERT_TRUE(r);
  // Within each object the last member wins. This holds at the top, where the second "a" replaces
  // the first, and inside nested objects and arrays.
  EXPECT_EQ(*r, Json::parse(R"({"a":{"k":5},"b":[{"x":3}]})"));
}

TEST(Json, MembersReaderKeepsEveryTopLevelMemberInFileOrder) {
  // Duplicate top-level keys are kept as separate members in the order they appear.
  auto r = core::parse_strict_members(R"({"b":1,"a":{"k":[2]},"b":{"x":null},"c":[]})");
  ASSERT_TRUE(r) << r.error();
  const core::JsonMembers expected = {
      {"b", 1}, {"a", Json::parse(R"({"k":[2]})")}, {"b", Json::parse(R"({"x":null})")}, {"c", Json::array()}};
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(core::parse_strict_members(" {} ").value(), core::JsonMembers{});

  const std::pair<std::string, std::string> refused[] = {
      {R"({"a":{"k":1,"k":2}})", "duplicate field `k`"},
      {"[1]", "invalid type: sequence, expected a map"},
      {"null", "invalid type: null, expected a map"},
      {R"({"a":1} {})", ""},
      {R"({"a":)" + nested(core::k_max_json_depth, "[", "", "]") + "}", "nested deeper than 512 levels"},
  };
  for (const auto& [text, error] : refused) {
    auto bad = core::parse_strict_members(text);
    ASSERT_FALSE(bad) << text;
    if (!error.empty()) {
      EXPECT_EQ(bad.error(), error);
    }
  }
}
