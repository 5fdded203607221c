/*
 * Checks, repairs and trims UTF-8 text, reads environment variables that must be UTF-8, and lowers
 * ASCII letters. Every function that decodes text goes through utf8_seq, which accepts only
 * shortest-form sequences of scalar values. utf8_lossy uses it to copy valid runs, and
 * trim_unicode uses it to find white space at both ends.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace core {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t utf8_seq(std::string_view s, std::size_t i, char32_t* out) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n;
  char32_t cp;
  if (c < 0x80) {
    if (out) *out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // For example, C3 A9 gives n = 2 and cp = 0x03; the loop then makes (0x03 << 6) | 0x29 = 0xE9.
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Lead bytes from C2 upward already rule out overlong two-byte forms. This line rejects overlong
  // three- and four-byte forms, UTF-16 surrogates and anything above U+10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (out) *out = cp;
  return n;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8_seq(text, i, nullptr);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_seq(bytes, i, nullptr);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skip the maximal prefix of a sequence, as the common decoders do.
      std::size_t j = i + 1;
      // Continuation bytes are skipped, at most three, only after a lead byte from C2 to F4. A
      // truncated E2 82 at the end becomes one U+FFFD, but a stray 80 or FF gives one U+FFFD per
      // byte.
      while (j < bytes.size() && j < i + 4 && (static_cast<unsigned char>(bytes[j]) & 0xC0) == 0x80 &&
             static_cast<unsigned char>(bytes[i]) >= 0xC2 && static_cast<unsigned char>(bytes[i]) <= 0xF4)
        ++j;
      i = j;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t n = utf8_seq(text, begin, &cp);
    if (n == 0 || !is_space(cp)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t n = utf8_seq(text, start, &cp);
    // Trimming stops at an invalid or stray sequence, because it does not end exactly at `end`.
    if (n != end - start || !is_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> env_utf8(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace core
