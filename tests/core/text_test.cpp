/*
 * Tests the core text helpers: Unicode white space trimming, UTF-8 validation and lossy repair,
 * ASCII-only lowercasing and comparison, and the wording of OS error messages.
 */
#include <gtest/gtest.h>

#include "core/os_error.h"
#include "core/text.h"

TEST(Text, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(core::trim_unicode("  \t\n plt_abc \r\n"), "plt_abc");
  // The ideographic space, no-break space and paragraph separator are all trimmed, while the inner
  // ASCII space is kept.
  EXPECT_EQ(core::trim_unicode("\u3000\u00a0x y\u2029"), "x y");
  EXPECT_EQ(core::trim_unicode("   "), "");
  EXPECT_EQ(core::trim_unicode("é"), "é");
}

TEST(Text, Utf8) {
  EXPECT_TRUE(core::is_valid_utf8("žluťoučký"));
  EXPECT_FALSE(core::is_valid_utf8("a\xffz"));
  EXPECT_FALSE(core::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  // The invalid byte is replaced by U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(core::utf8_lossy("a\xffz"), "a\xEF\xBF\xBDz");
}

TEST(Text, AsciiLowerTouchesAsciiLettersOnly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"ABC-xyz_09", "abc-xyz_09"},
      {"@[`{", "@[`{"},                                    // the neighbours of the letter ranges
      {"\xC3\x84RGER \xC4\xB0", "\xC3\x84rger \xC4\xB0"},  // bytes above 0x7f are kept
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core::ascii_lower(c.in), c.out) << c.in;
  EXPECT_TRUE(core::ascii_iequal("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(core::ascii_iequal("Content-Length", "Content-Lengt"));
  // The two bytes differ only outside ASCII, so they do not compare equal.
  EXPECT_FALSE(core::ascii_iequal("\xC3\x84", "\xC3\xA4"));  // Ä and ä: not ASCII
}

TEST(Text, OsErrorText) { EXPECT_EQ(core::os_error_text(2), "No such file or directory (os error 2)"); }
