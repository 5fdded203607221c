#include "updater/http.h"

#include <cerrno>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <unistd.h>

#include "core/build_config.h"
#include "core/os_error.h"

namespace updater {
namespace {

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

// The protocol list also binds redirects, so a redirect cannot leave https either.
Easy make_easy(const std::string& url, const Transport& transport, char* error_buf) {
  init_curl();
  Easy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* c = easy.get();
  const char* protocols = transport.allow_loopback_http ? "http,https" : "https";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server fails the request instead of holding it forever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buf);
  static const std::string agent = std::string("Parlune/") + core::build::k_version;
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  return easy;
}

std::string curl_error_text(CURLcode code, const char* error_buf) {
  return error_buf[0] ? std::string(error_buf) : std::string(curl_easy_strerror(code));
}

struct TextSink {
  std::string body;
  std::size_t max = 0;
  bool too_big = false;
};

size_t write_text(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  size_t total = size * n;
  if (sink->body.size() + total > sink->max) {
    sink->too_big = true;
    return 0;
  }
  sink->body.append(data, total);
  return total;
}

struct FileSink {
  CURL* easy = nullptr;
  int fd = -1;
  const Progress* progress = nullptr;
  std::uint64_t received = 0;
  int write_errno = 0;
  bool refused_status = false;
};

size_t write_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  // Only the body of the final 200 answer belongs in the file.
  if (status != 200) {
    sink->refused_status = true;
    return 0;
  }
  size_t total = size * n;
  size_t done = 0;
  while (done < total) {
    ssize_t w = ::write(sink->fd, data + done, total - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      sink->write_errno = errno;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  sink->received += total;
  if (*sink->progress) {
    curl_off_t length = -1;
    curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> known;
    if (length >= 0) known = static_cast<std::uint64_t>(length);
    (*sink->progress)(sink->received, known);
  }
  return total;
}

}  // namespace

std::expected<void, std::string> check_url(std::string_view url, const Transport& transport) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::unexpected("not a valid address: " + text);
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (scheme == "https") return {};
  if (scheme == "http" && transport.allow_loopback_http) {
    auto host = url_part(u.get(), CURLUPART_HOST);
    if (host == "127.0.0.1" || host == "localhost" || host == "[::1]") return {};
  }
  return std::unexpected("refused to fetch " + text + ": the updater uses https only");
}

std::expected<std::string, std::string> fetch_text(const std::string& url, const Transport& transport,
                                                   std::size_t max_bytes) {
  if (auto ok = check_url(url, transport); !ok) return std::unexpected(ok.error());
  char error_buf[CURL_ERROR_SIZE] = {};
  Easy easy = make_easy(url, transport, error_buf);
  if (!easy) return std::unexpected(std::string("cannot start an HTTP request"));
  TextSink sink;
  sink.max = max_bytes;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write_text);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, "");
  CURLcode code = curl_easy_perform(easy.get());
  if (sink.too_big) return std::unexpected("the answer of " + url + " is too large");
  if (code != CURLE_OK) return std::unexpected(curl_error_text(code, error_buf));
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return std::unexpected(url + " answered with HTTP status " + std::to_string(status));
  return std::move(sink.body);
}

std::expected<void, std::string> download_to_fd(const std::string& url, const Transport& transport, int fd,
                                                const Progress& progress) {
  if (auto ok = check_url(url, transport); !ok) return std::unexpected(ok.error());
  char error_buf[CURL_ERROR_SIZE] = {};
  Easy easy = make_easy(url, transport, error_buf);
  if (!easy) return std::unexpected(std::string("cannot start an HTTP request"));
  FileSink sink;
  sink.easy = easy.get();
  sink.fd = fd;
  sink.progress = &progress;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(easy.get());
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (sink.write_errno) return std::unexpected("cannot write the package: " + core::os_error_text(sink.write_errno));
  if (sink.refused_status || (code == CURLE_OK && status != 200))
    return std::unexpected(url + " answered with HTTP status " + std::to_string(status));
  if (code != CURLE_OK) return std::unexpected(curl_error_text(code, error_buf));
  return {};
}

}  // namespace updater
