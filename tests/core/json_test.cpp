#include <gtest/gtest.h>

#include "core/json.h"

using core::Json;
using core::OrderedJson;

TEST(Json, PrettyFormMatchesTheStoreFilesByteForByte) {
  OrderedJson j = OrderedJson::object();
  j["b"] = "tab\tquote\"slash/back\\ctl\x01 é";
  j["a"] = OrderedJson::object();
  j["n"] = 18446744073709551615ull;
  j["x"] = nullptr;
  EXPECT_EQ(core::to_pretty(j),
            "{\n  \"b\": \"tab\\tquote\\\"slash/back\\\\ctl\\u0001 é\",\n  \"a\": {},\n"
            "  \"n\": 18446744073709551615,\n  \"x\": null\n}");
  EXPECT_EQ(core::to_pretty(OrderedJson::object()), "{}");
}

TEST(Json, CompactFormHasNoWhiteSpaceAndSortedKeysForValues) {
  Json j = {{"version", "1.0.0"}, {"apiBase", "x"}, {"platform", "LINUX"}};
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
