/*
 * Checks how parse_version splits a version into numbers, pre-release identifiers and build text.
 * It also checks that malformed text is refused with one fixed message, and that parsed versions
 * order by semantic version precedence.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(Version, ParsesCoreNumbersPreReleaseAndBuild) {
  auto v = parse_version("1.20.3-rc.1+exp.sha.5114f85");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "exp.sha.5114f85");
}

TEST(Version, RefusesWhatIsNoSemanticVersion) {
  // Refused here: missing or extra parts, blanks, a v prefix, leading zeros in numbers or numeric
  // pre-release identifiers, empty or invalid identifiers, a second '+', and a major number one
  // above the largest accepted below.
  for (const char* text :
       {"", "1", "1.0", "1.0.0.0", "v1.0.0", " 1.0.0", "1.0.0 ", "01.0.0", "1.00.0", "1.0.-1", "1.0.0-", "1.0.0+",
        "1.0.0-rc..1", "1.0.0-01", "1.0.0-rc_1", "1.0.0+a+b", "a.b.c", "18446744073709551616.0.0"}) {
    auto v = parse_version(text);
    EXPECT_FALSE(v) << '"' << text << "\" parsed";
    if (!v) {
      EXPECT_EQ(v.error(), "`" + std::string(text) + "` is not a semantic version");
    }
  }
  EXPECT_TRUE(parse_version("18446744073709551615.0.0"));
  EXPECT_TRUE(parse_version("1.0.0-0a.00a+001"));  // leading zeros are fine in alphanumerics and build
}

// Covers the precedence rules. Numbers compare numerically (1.2.0 < 1.10.0, beta.2 < beta.11), and
// a pre-release is lower than its release. Fewer identifiers with the same start are lower, and
// numeric identifiers are lower than alphanumeric ones. A numeric identifier wider than 64 bits
// still parses and compares.
TEST(Version, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {"0.9.9",         "1.0.0-alpha",
                             "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",    "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",         "1.0.1",
                             "1.2.0",         "1.10.0",
                             "2.0.0-0",       "2.0.0-99999999999999999999",
                             "2.0.0-a",       "2.0.0"};
  // Checks each neighbouring pair with both < and > so both operators are exercised.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]);
    auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*b, *a);
  }
  // Build metadata takes no part in equality.
  EXPECT_EQ(*parse_version("1.0.0+build.1"), *parse_version("1.0.0+build.2"));
  EXPECT_EQ(*parse_version("1.0.0"), *parse_version("1.0.0+x"));
}

}  // namespace
}  // namespace updater
