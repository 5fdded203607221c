#pragma once
// URLs read the way a browser's URL parser reads them, for the schemes the launcher speaks
// (http, https; also ws, wss, ftp, which parse alike). Tabs and line breaks are dropped, '\'
// counts as '/', dot segments are resolved (also written as %2e), and what must be escaped is
// percent-encoded. libcurl's own parser resolves plain dot segments only, so the path that the
// launcher checks is the path of this form, and this form is what it sends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace api {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::string host;                     // lower case; IPv4 in dotted form; IPv6 in brackets
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  std::string path;                     // begins with '/'
  std::optional<std::string> query;     // without its '?'
  std::optional<std::string> fragment;  // without its '#'

  std::string href() const;
  std::string href_without_fragment() const;
};

// None for text that is no absolute URL of the schemes above (and for hosts outside ASCII,
// which would need IDNA).
std::optional<ParsedUrl> parse_url(std::string_view input);

}  // namespace api
