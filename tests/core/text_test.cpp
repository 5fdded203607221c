#include <gtest/gtest.h>

#include "core/os_error.h"
#include "core/text.h"

TEST(Text, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(core::trim_unicode("  \t\n plt_abc \r\n"), "plt_abc");
  EXPECT_EQ(core::trim_unicode("\u3000\u00a0x y\u2029"), "x y");
  EXPECT_EQ(core::trim_unicode("   "), "");
  EXPECT_EQ(core::trim_unicode("é"), "é");
}

TEST(Text, Utf8) {
  EXPECT_TRUE(core::is_valid_utf8("žluťoučký"));
  EXPECT_FALSE(core::is_valid_utf8("a\xffz"));
  EXPECT_FALSE(core::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(core::utf8_lossy("a\xffz"), "a\xEF\xBF\xBDz");
}

TEST(Text, OsErrorText) {
  EXPECT_EQ(core::os_error_text(2), "No such file or directory (os error 2)");
}
