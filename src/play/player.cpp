/*
 * Checks the addresses of browser games and opens them in a single player window.
 * player_url_allowed picks the prefix the address starts with, then parses the address to confirm
 * that it names that host. player_page builds the in-app route with each value percent-encoded,
 * and open_player closes any player window before creating the new one under the same label.
 */
#include "play/player.h"

#include <optional>

#include "api/url.h"
#include "core/build_config.h"

namespace play {

namespace {

constexpr std::string_view k_local_prefixes[] = {"http://localhost:", "http://127.0.0.1:"};
constexpr std::string_view k_local_hosts[] = {"localhost", "127.0.0.1"};

bool same_origin(const api::ParsedUrl& a, const api::ParsedUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// For the local prefixes only the scheme and the host are checked, so any port passes. For the
// player origin, the scheme, host and port must all equal those of the parsed origin.
bool names_allowed_host(std::string_view url, std::string_view prefix) {
  auto parsed = api::parse_url(url);
  if (!parsed) return false;
  if (prefix == k_local_prefixes[0] || prefix == k_local_prefixes[1]) {
    if (parsed->scheme != "http") return false;
    for (std::string_view host : k_local_hosts)
      if (parsed->host == host) return true;
    return false;
  }
  auto origin = api::parse_url(prefix);
  return origin && same_origin(*parsed, *origin);
}

}  // namespace

std::string player_origin() { return core::build::k_player_origin; }

std::string percent_encode(std::string_view text) {
  // Each escaped byte takes two digits, high nibble first: a space (0x20) becomes %20, and the
  // byte 0xC3 becomes %C3.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool player_url_allowed(std::string_view url) {
  const std::string origin = player_origin();
  std::optional<std::string_view> prefix;
  // The player origin is tried first, and a local prefix is looked for only when it does not
  // match.
  if (url.starts_with(origin)) {
    prefix = origin;
  } else {
    for (std::string_view local : k_local_prefixes)
      if (url.starts_with(local)) prefix = local;
  }
  return prefix && names_allowed_host(url, *prefix);
}

std::string player_page(std::string_view slug, std::string_view url, std::string_view game_id, std::string_view title,
                        std::string_view lang) {
  std::string page = "index.html#/player?slug=" + percent_encode(slug) + "&url=" + percent_encode(url) +
                     "&gameId=" + percent_encode(game_id) + "&title=" + percent_encode(title);
  // Any other language, the empty default included, is left out of the address.
  if (lang == "en" || lang == "cz") page.append("&lang=").append(lang);
  return page;
}

std::expected<void, std::string> open_player(core::Host& host, const std::string& slug, const std::string& url,
                                             const std::string& game_id, const std::string& title,
                                             std::string_view lang) {
  if (!player_url_allowed(url)) return std::unexpected("Only Parlune browser games can be opened");

  // Closed as the user would close it, so its page reports its play time; the shell waits
  // until it is gone, so its label is free for the new one.
  host.close_window("player");

  core::WindowSpec spec;
  spec.label = "player";
  spec.url = player_page(slug, url, game_id, title, lang);
  spec.title = title + " · Parlune";
  spec.width = 1280;
  spec.height = 800;
  spec.min_width = 640;
  spec.min_height = 400;
  spec.decorations = true;
  spec.centered = false;
  return host.create_window(spec);
}

}  // namespace play
