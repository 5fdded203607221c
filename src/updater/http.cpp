/*
 * Fetches the updater's files over HTTP with one shared client configuration. check_url admits
 * only https, or plain http to a loopback host when the transport allows it; both fetch functions
 * check the address first. fetch_text gathers a whole body in memory under a size cap and a 120 s
 * total limit, while download_to_fd streams a body with no total limit into a descriptor,
 * reporting bytes received. Either answers error text for a refused address, an unstartable
 * request, a transport failure or any status but 200.
 */
#include "updater/http.h"

#include <cerrno>

#include <unistd.h>

#include "api/http_client.h"
#include "core/build_config.h"
#include "core/os_error.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

// https alone also binds redirects, so a redirect cannot leave https either.
api::HttpConfig client_config(const Transport& transport) {
  api::HttpConfig c;
  c.user_agent = std::string("Parlune/") + core::build::k_version;
  c.connect_timeout = 30s;
  // No total limit here: a large package may take long, and the stall timeout below ends a dead
  // transfer instead.
  c.total_timeout.reset();
  // A stalled server fails the request instead of holding it forever.
  c.stall_timeout = 60s;
  c.gzip = false;
  c.max_redirects = 10;
  // When loopback http is allowed this is off, and check_url alone limits the starting address.
  c.https_only = !transport.allow_loopback_http;
  c.normalise_url = false;
  return c;
}

api::HttpRequest get(const std::string& url) {
  api::HttpRequest r;
  r.url = url;
  return r;
}

std::string status_error(const std::string& url, long status) {
  return url + " answered with HTTP status " + std::to_string(status);
}

}  // namespace

std::expected<void, std::string> check_url(std::string_view url, const Transport& transport) {
  std::string text(url);
  auto target = api::url_target(url);
  if (!target) return std::unexpected("not a valid address: " + text);
  if (target->scheme == "https") return {};
  if (target->scheme == "http" && transport.allow_loopback_http) {
    const std::string& host = target->host;
    if (host == "127.0.0.1" || host == "localhost" || host == "[::1]") return {};
  }
  return std::unexpected("refused to fetch " + text + ": the updater uses https only");
}

std::expected<std::string, std::string> fetch_text(const std::string& url, const Transport& transport,
                                                   std::size_t max_bytes) {
  if (auto ok = check_url(url, transport); !ok) return std::unexpected(ok.error());
  api::HttpConfig config = client_config(transport);
  config.total_timeout = 120s;
  config.any_encoding = true;
  std::string body;
  bool too_big = false;
  api::HttpResult r = api::HttpClient(std::move(config)).stream(get(url), nullptr, [&](std::string_view piece) {
    // The cap is tested before appending, so a body of exactly max_bytes fits and one byte more
    // stops the transfer by returning false.
    if (body.size() + piece.size() > max_bytes) {
      too_big = true;
      return false;
    }
    body.append(piece);
    return true;
  });
  if (r.no_transfer) return std::unexpected(std::string("cannot start an HTTP request"));
  // Tested before r.failure so the size message wins over whatever the stopped transfer reports.
  if (too_big) return std::unexpected("the answer of " + url + " is too large");
  if (r.failure != api::HttpFailure::none) return std::unexpected(r.detail);
  // With no head the status counts as 0, which fails the 200 test.
  long status = r.head ? r.head->status : 0;
  if (status != 200) return std::unexpected(status_error(url, status));
  return body;
}

std::expected<void, std::string> download_to_fd(const std::string& url, const Transport& transport, int fd,
                                                const Progress& progress) {
  if (auto ok = check_url(url, transport); !ok) return std::unexpected(ok.error());
  std::optional<api::HttpHead> head;
  std::uint64_t received = 0;
  int write_errno = 0;
  bool refused_status = false;
  auto on_data = [&](std::string_view piece) {
    // Only the body of the final 200 answer belongs in the file.
    if (!head || head->status != 200) {
      refused_status = true;
      return false;
    }
    std::size_t done = 0;
    while (done < piece.size()) {
      ssize_t w = ::write(fd, piece.data() + done, piece.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        write_errno = errno;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    received += piece.size();
    if (progress) progress(received, head->content_length);
    return true;
  };
  api::HttpResult r = api::HttpClient(client_config(transport))
                          .stream(
                              get(url),
                              [&](const api::HttpHead& h) {
                                // Each head replaces the last, so after redirects on_data sees the
                                // final answer's status.
                                head = h;
                                return true;
                              },
                              on_data);
  if (r.no_transfer) return std::unexpected(std::string("cannot start an HTTP request"));
  long status = r.head ? r.head->status : 0;
  // Checked before r.failure: on_data returning false stops the transfer, and its cause is named
  // here rather than the client's detail.
  if (write_errno) return std::unexpected("cannot write the package: " + core::os_error_text(write_errno));
  // The second test catches a finished transfer with a non-200 status and no body data, such as an
  // empty 404.
  if (refused_status || (r.failure == api::HttpFailure::none && status != 200))
    return std::unexpected(status_error(url, status));
  if (r.failure != api::HttpFailure::none) return std::unexpected(r.detail);
  return {};
}

}  // namespace updater
