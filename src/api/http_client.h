#pragma once
// The program's one HTTP client, over libcurl: one new easy handle per request, nothing reused,
// http and https only (or https alone; redirects too), certificates verified, nothing ever logged.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace api {

struct HttpConfig {
  std::optional<std::string> user_agent;  // none: no User-Agent header
  std::chrono::milliseconds connect_timeout{10000};
  std::optional<std::chrono::milliseconds> total_timeout;  // the whole exchange, body included; none: no limit
  // Fails a transfer that moves less than a byte a second for this long; none: never.
  std::optional<std::chrono::seconds> stall_timeout;
  bool gzip = true;           // offer gzip and decode it transparently
  bool any_encoding = false;  // offer (and decode) every encoding libcurl knows, gzip or not
  long max_redirects = 10;
  bool https_only = false;  // refuse plain http, for the request and for every redirect
  // Send the URL in the form parse_url reads it, the form a caller checks; false: as given,
  // to libcurl's own parsing.
  bool normalise_url = true;
  std::optional<long> receive_buffer;  // bytes libcurl reads at a time; none: its default
  // Decoded body bytes an answer may bring; past it the transfer stops and the exchange fails
  // as a body cut short (failure `body`). None: no bound.
  std::optional<std::uint64_t> max_body;
  // Asked before each redirect is followed, with the request's URL as sent and the redirect's
  // target resolved; a refused redirect ends the exchange without an answer (failure
  // `not_sent`). None: every redirect within the protocols is followed.
  std::function<bool(std::string_view from, std::string_view to)> redirect_allowed;
};

// The platform API client's configuration: "ParluneLauncher/1.0.0", 8 s to connect, 30 s in all,
// answers up to k_api_max_body, redirects only within the launcher API of the same origin (so
// that the token goes nowhere else, and never from https to http).
HttpConfig api_client_config();

// Far above the largest real answer (a catalogue of 10,000 games is about 6 MB).
inline constexpr std::uint64_t k_api_max_body = 64ull * 1024 * 1024;

struct HttpHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // never appears in any text the client produces
};

struct HttpRequest {
  std::string method = "GET";  // sent as given: the caller validates it
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;               // the body's length as libcurl reads the head
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, in order
  // The first value of the header (name in any case).
  std::optional<std::string> header(std::string_view name) const;
};

enum class HttpFailure {
  none,
  not_sent,  // no answer head arrived: no connection, name, TLS, timeout, bad URL or header, redirects
  body,      // the head arrived, the body did not arrive whole (broken, timed out, undecodable)
  stopped,   // a callback asked to stop
};

struct HttpResult {
  HttpFailure failure = HttpFailure::none;
  std::optional<HttpHead> head;  // set once the answer head arrived
  std::string error;             // the client's description of the failure; empty on success
  std::string detail;            // libcurl's own text of the failure, untouched; empty on success
  bool no_transfer = false;      // libcurl could not set up a transfer at all (failure `not_sent`)
};

struct HttpResponse : HttpResult {
  std::string body;  // what arrived of it
};

class HttpClient {
 public:
  explicit HttpClient(HttpConfig config);
  const HttpConfig& config() const { return m_config; }

  // The whole exchange, the body read into memory.
  HttpResponse send(const HttpRequest& request) const;

  // Streams the body: on_head once when the final head arrives, on_data for every piece of the
  // decoded body as it arrives, on_tick about once a second whether data comes or not. Any of
  // them returning false stops the exchange (failure `stopped`).
  HttpResult stream(const HttpRequest& request, const std::function<bool(const HttpHead&)>& on_head,
                    const std::function<bool(std::string_view)>& on_data,
                    const std::function<bool()>& on_tick = {}) const;

 private:
  HttpConfig m_config;
};

// A new client for the platform API. A client that cannot be built ends the process with
// "http client".
HttpClient http_client();

// Adds "Range: bytes={offset}-" to the request.
void add_range_header(HttpRequest& request, std::uint64_t offset);

// The scheme and host of the address as the client reads it when it connects; none when it
// does not read it as an address.
struct UrlTarget {
  std::string scheme;  // lower case
  std::string host;    // IPv6 in brackets
};
std::optional<UrlTarget> url_target(std::string_view url);

// Both addresses have one origin (scheme, host and port), read by libcurl as it connects and by
// parse_url alike.
bool same_origin(std::string_view a, std::string_view b);

// A name made only of HTTP token characters (methods, header names).
bool is_http_token(std::string_view text);

// The client's text for a body that is not the JSON it should be.
inline constexpr std::string_view k_decode_error = "error decoding response body";

}  // namespace api
