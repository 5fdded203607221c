/*
 * Parses strict semantic version text into a Version and orders two versions by precedence.
 * parse_version cuts off build metadata at the first '+', then pre-release identifiers at the
 * first '-' in what remains, and checks each dot-separated identifier. Only then does it require
 * exactly three numeric core parts. The comparison operator compares major, minor and patch as
 * integers and ranks a version without pre-release above one with it. It then compares pre-release
 * identifiers pairwise through compare_identifier and finally by their count; build metadata never
 * takes part.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

namespace updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // Rejects leading zeros, so "0" passes and "01" fails; empty text already fails in is_digits.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // A value past the 64-bit range makes from_chars report an error, so that part fails instead of
  // wrapping.
  return ec == std::errc() && end == s.data() + s.size();
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    // Every dot yields a part, so "1..2" gives an empty middle part and "" gives one empty part;
    // callers reject empty parts through is_identifier or parse_number.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Numeric identifiers have no leading zeros, so length then bytes orders them
// without overflow however long they are.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A purely numeric identifier ranks below any identifier containing a letter or dash.
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  auto fail = [&] { return std::unexpected("`" + std::string(text) + "` is not a semantic version"); };
  std::string_view rest = text;
  Version v;
  // Build metadata is removed first because it may contain '-', which would otherwise be read as
  // the pre-release dash.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = rest.substr(plus + 1);
    for (auto id : split_dots(build))
      if (!is_identifier(id)) return fail();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split_dots(rest.substr(dash + 1))) {
      // Numeric pre-release identifiers may not have leading zeros, unlike build identifiers
      // above.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return fail();
      v.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return fail();
  return v;
}

}  // namespace updater
