#include "shell/navigation.h"

#include <glib.h>

#include <optional>
#include <string>

namespace shell {

namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;  // -1: the scheme's own
};

int default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

std::optional<Origin> url_origin(std::string_view url) {
  g_autoptr(GUri) uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  std::optional<Origin> origin;
  // A URL without a scheme or host, such as "mailto:a", has no origin and so matches no source.
  if (g_uri_get_scheme(uri) && g_uri_get_host(uri)) {
    g_autofree gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    g_autofree gchar* host = g_ascii_strdown(g_uri_get_host(uri), -1);
    origin = Origin{scheme, host, g_uri_get_port(uri)};
    if (origin->port == default_port(origin->scheme)) origin->port = -1;
  }
  return origin;
}

}  // namespace

bool source_matches(std::string_view source, std::string_view url) {
  auto sep = source.find("://");
  if (sep == std::string_view::npos) return false;  // keywords and bare hosts admit no document here
  std::string_view scheme = source.substr(0, sep);
  std::string_view rest = source.substr(sep + 3);
  rest = rest.substr(0, rest.find('/'));
  std::string_view host = rest;
  std::optional<std::string_view> port;
  if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  auto origin = url_origin(url);
  if (!origin || host.empty() || origin->scheme != scheme ||
      g_ascii_strcasecmp(origin->host.c_str(), std::string(host).c_str()) != 0)
    return false;
  // A source without a port admits only URLs on the scheme's default port.
  if (!port) return origin->port == -1;
  if (*port == "*") return true;
  int wanted = 0;
  for (char c : *port) {
    // The bound is checked before each further digit, so a long port is refused before it can
    // overflow. A port of "8443" parses to 8443.
    if (c < '0' || c > '9' || wanted > 65535) return false;
    wanted = wanted * 10 + (c - '0');
  }
  if (port->empty()) return false;
  return wanted == (origin->port == -1 ? default_port(origin->scheme) : origin->port);
}

bool may_start_navigation(std::string_view url, std::string_view policy) {
  if (url.starts_with(k_app_root)) return true;
  // The sources of the frame-src directive, the only other documents our pages may show.
  size_t at = 0;
  while (at < policy.size()) {
    size_t end = policy.find(';', at);
    std::string_view directive = policy.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? policy.size() : end + 1;
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    // Only directives that begin "frame-src " after leading spaces are used. Their sources are
    // space-separated, and keywords such as 'self' fail in source_matches.
    if (!directive.starts_with("frame-src ")) continue;
    directive.remove_prefix(10);
    while (!directive.empty()) {
      size_t space = directive.find(' ');
      std::string_view source = directive.substr(0, space);
      if (!source.empty() && source_matches(source, url)) return true;
      if (space == std::string_view::npos) break;
      directive.remove_prefix(space + 1);
    }
  }
  return false;
}

}  // namespace shell
