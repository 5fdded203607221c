#include "api/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "core/text.h"

namespace api {

namespace {

// A scheme parse_url accepts, with the port it implies; a URL that names that port keeps no port
// of its own.
struct Special {
  std::string_view scheme;
  std::uint16_t port;
};
constexpr std::array<Special, 5> k_special{{{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

// Bytes 0x00 to 0x20, which strip_input trims from both ends.
bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

enum class Set { path, query, fragment, userinfo };

// Control bytes and every byte above '~' (DEL and each byte of a UTF-8 sequence) are escaped in
// every part. '%' is in no set, so escapes already present pass through unchanged.
bool needs_escape(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case Set::fragment: return std::string_view(" \"<>`").find(static_cast<char>(c)) != std::string_view::npos;
    case Set::query: return std::string_view(" \"#<>'").find(static_cast<char>(c)) != std::string_view::npos;
    case Set::path: return std::string_view(" \"#<>?`{}").find(static_cast<char>(c)) != std::string_view::npos;
    case Set::userinfo:
      return std::string_view(" \"#<>?`{}/:;=@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
  }
  return false;
}

void append_encoded(std::string& out, std::string_view text, Set set) {
  // Upper-case hex, two digits per byte: 'é' (UTF-8 bytes C3 A9) becomes "%C3%A9", and a space in
  // a path becomes "%20".
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (needs_escape(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

// Segments are tested after encoding, so only '.' and its escape in either case ("%2e", "%2E")
// count as a dot.
bool single_dot(std::string_view s) { return s == "." || core::ascii_lower(s) == "%2e"; }

bool double_dot(std::string_view s) {
  std::string l = core::ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes only complete escapes with two hex digits: "%41" becomes 'A', while a lone '%' or "%zz"
// is copied as it stands.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Always yields at least one part: "a.b." gives "a", "b" and "", and an empty string gives one
// empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host is read as IPv4. Its last label, ignoring one trailing dot, must be all
// decimal digits, or "0x" followed by hex digits. "example.com" stays a name. "foo.0x1f" is read
// as an address and then refused by ipv4, because 'f' is no decimal digit.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, [](unsigned char c) { return std::isdigit(c); })) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::ranges::all_of(last.substr(2), [](unsigned char c) { return std::isxdigit(c); });
  return false;
}

// A "0x" prefix means hex, any other leading zero means octal, and anything else is decimal. So
// "0x7f" is 127, "010" is 8, and "0x" alone is 0. "09" fails, because 9 is no octal digit.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    // The bound keeps value*16+15 far below 2^64, so this multiplication cannot overflow.
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (value > 0xffffffffULL * 256) return std::nullopt;  // far beyond any address; stop growing
  }
  return value;
}

std::optional<std::string> ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // With n parts, the last may take 5-n bytes: below 2^32 when alone, below 256 with four parts.
  std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// IPv6 literals are checked and rewritten by inet_pton and inet_ntop, so "[0:0::1]" becomes
// "[::1]". Other hosts are percent-decoded once before the checks, so "%2F" is refused like '/'.
std::optional<std::string> parse_host(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    std::string inner(input.substr(1, input.size() - 2));
    in6_addr addr{};
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {0};
    if (!inet_ntop(AF_INET6, &addr, text, sizeof text)) return std::nullopt;
    return "[" + std::string(text) + "]";
  }
  std::string host = percent_decode(input);
  // A host with any byte above '~' is refused, not converted.
  if (std::ranges::any_of(host, [](unsigned char c) { return c > 0x7e; })) return std::nullopt;
  host = core::ascii_lower(host);
  static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
  if (host.empty() || std::ranges::any_of(host, [](unsigned char c) {
        return c < 0x20 || c == 0x7f || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
      }))
    return std::nullopt;
  // A host that looks numeric but is no valid IPv4 address fails the whole parse; it is not read
  // as a name.
  if (ends_in_number(host)) return ipv4(host);
  return host;
}

// Backslash counts as '/' after the scheme, at the end of the authority and between path segments.
bool separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string ParsedUrl::href_without_fragment() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  return out;
}

std::string ParsedUrl::href() const {
  std::string out = href_without_fragment();
  if (fragment) out += "#" + *fragment;
  return out;
}

namespace {

// Outer C0 controls and spaces go, and tabs and line breaks anywhere.
std::string strip_input(std::string_view raw) {
  while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  return input;
}

// Takes "scheme:" and the separators after it off `s`; none for a scheme that is not ours.
const Special* read_scheme(std::string_view& s, ParsedUrl& url) {
  // The first ':' ends the scheme, so "localhost:8080" has the scheme "localhost" and is refused.
  auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return nullptr;
  for (char c : s.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return nullptr;
  url.scheme = core::ascii_lower(s.substr(0, colon));
  auto special = std::ranges::find(k_special, url.scheme, &Special::scheme);
  if (special == k_special.end()) return nullptr;
  s.remove_prefix(colon + 1);
  while (!s.empty() && separator(s.front())) s.remove_prefix(1);
  return &*special;
}

// Takes the text before the first of `stops` off `s`.
std::string_view take_until(std::string_view& s, std::string_view stops) {
  std::string_view head = s.substr(0, s.find_first_of(stops));
  s.remove_prefix(head.size());
  return head;
}

// Takes "user:password@" off the authority; false when no host follows it.
bool read_userinfo(std::string_view& authority, ParsedUrl& url) {
  // The last '@' ends the userinfo, so in "a@b@host" the username is "a%40b". The password starts
  // after the userinfo's first ':'.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return true;
  std::string_view userinfo = authority.substr(0, at);
  authority.remove_prefix(at + 1);
  if (authority.empty()) return false;
  auto sep = userinfo.find(':');
  append_encoded(url.username, userinfo.substr(0, sep), Set::userinfo);
  if (sep != std::string_view::npos) append_encoded(url.password, userinfo.substr(sep + 1), Set::userinfo);
  return true;
}

struct HostAndPort {
  std::string_view host;
  std::optional<std::string_view> port;
};

// A ':' inside an IPv6 literal's brackets separates nothing.
std::optional<HostAndPort> split_host_and_port(std::string_view authority) {
  std::size_t search_from = 0;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    search_from = close;
  }
  // Without brackets the first ':' splits, so "host:80:90" leaves the port "80:90", which
  // parse_port refuses.
  if (auto pc = authority.find(':', search_from); pc != std::string_view::npos)
    return HostAndPort{authority.substr(0, pc), authority.substr(pc + 1)};
  // "[::1]" alone passes, while "[::1]x" ends here.
  if (search_from > 0 && search_from + 1 != authority.size())
    return std::nullopt;  // something after "]" that is no port
  return HostAndPort{authority, std::nullopt};
}

// Digits only, each checked against 65535 as it is added, so long strings cannot overflow; "65536"
// fails.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint32_t port = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

bool read_host_and_port(std::string_view authority, const Special& special, ParsedUrl& url) {
  auto parts = split_host_and_port(authority);
  if (!parts) return false;
  auto host = parse_host(parts->host);
  if (!host) return false;
  url.host = *host;
  if (parts->port && !parts->port->empty()) {
    auto port = parse_port(*parts->port);
    if (!port) return false;
    if (*port != special.port) url.port = *port;
  }
  return true;
}

// Segments between separators; dot segments act on what came before.
std::string normalise_path(std::string_view text) {
  // "/a/./b/../c" keeps a and b, drops b at "..", then keeps c, giving "/a/c". A final "." or ".."
  // leaves an empty last segment, so "/a/b/.." gives "/a/". ".." at the root is dropped, so
  // "/../x" gives "/x". An empty path gives "/".
  std::vector<std::string> segments;
  if (!text.empty() && separator(text.front())) text.remove_prefix(1);
  for (;;) {
    auto next = std::ranges::find_if(text, separator);
    std::size_t len = static_cast<std::size_t>(next - text.begin());
    std::string buffer;
    append_encoded(buffer, text.substr(0, len), Set::path);
    bool last = next == text.end();
    if (double_dot(buffer)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(buffer)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(std::move(buffer));
    }
    if (last) break;
    text.remove_prefix(len + 1);
  }
  std::string path;
  for (const auto& seg : segments) path += "/" + seg;
  if (path.empty()) path = "/";
  return path;
}

// `s` is empty or begins with '?' or '#'.
void read_query_and_fragment(std::string_view s, ParsedUrl& url) {
  // A '?' with nothing after it still sets an empty query, which href writes back as a bare '?';
  // the same holds for '#'.
  if (!s.empty() && s.front() == '?') {
    s.remove_prefix(1);
    url.query.emplace();
    append_encoded(*url.query, take_until(s, "#"), Set::query);
  }
  if (!s.empty() && s.front() == '#') {
    url.fragment.emplace();
    append_encoded(*url.fragment, s.substr(1), Set::fragment);
  }
}

}  // namespace

// None for a scheme outside k_special, a missing or invalid host, or a bad port.
std::optional<ParsedUrl> parse_url(std::string_view raw) {
  std::string input = strip_input(raw);
  std::string_view s = input;
  ParsedUrl url;
  const Special* special = read_scheme(s, url);
  if (!special) return std::nullopt;
  std::string_view authority = take_until(s, "/\\?#");
  if (!read_userinfo(authority, url) || !read_host_and_port(authority, *special, url)) return std::nullopt;
  url.path = normalise_path(take_until(s, "?#"));
  read_query_and_fragment(s, url);
  return url;
}

}  // namespace api
