#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build metadata) and
// their precedence, as release documents and the program name them.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+"
  std::string build;                     // after "+"; no part in precedence

  // Precedence: build metadata is ignored, so 1.0.0+a == 1.0.0+b.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Strict: no leading "v", no leading zeros in numbers, no white space.
std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace updater
