/*
 * Sends HTTP requests through libcurl's easy interface, with a fresh handle for each request. send
 * and stream each build an Exchange, the per-transfer state that the header, body and progress
 * callbacks feed. perform checks the request, normalises the URL, and sets the options, headers,
 * method and callbacks. It then runs the transfer, and outcome turns the result code and the
 * Exchange's flags into an HttpResult. Header lines are gathered into blocks, and only a final
 * block that is not a followed redirect becomes the head.
 */
#include "api/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "api/api_request.h"
#include "api/url.h"
#include "core/text.h"

namespace api {

namespace {

using namespace std::chrono_literals;

// Ends the process at once with _Exit, which skips atexit handlers and static destructors. It is
// used when libcurl's global setup fails.
[[noreturn]] void fatal_client() {
  std::fputs("http client\n", stderr);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

// call_once makes curl_global_init run once per process, however many threads reach it first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal_client();
  });
}

bool ieq(std::string_view a, std::string_view b) { return core::ascii_iequal(a, b); }

// Field values may hold visible characters, blanks and bytes above 0x7f, never a line break.
bool is_field_value(std::string_view s) {
  // Tab and the bytes 0x20 to 0xff pass, except DEL. CR, LF and other control bytes fail, so a
  // value cannot start a new header line.
  return std::ranges::all_of(s, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); });
}

// Strips blanks at both ends, and CR and LF at the back as well, because libcurl hands each header
// line over with its line ending.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The part, or the empty text when the address has none.
std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  // A failed lookup and a missing part both give "", so callers cannot tell them apart.
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

// Where libcurl goes next: the Location resolved against the address it is at, with the flags
// libcurl itself resolves redirects with.
std::optional<std::string> redirect_target(CURL* easy, std::string_view location, bool path_as_is) {
  // Sets the current effective URL into a fresh CURLU handle first, then the Location, which may
  // be relative. libcurl then resolves the Location against where the transfer currently is.
  char* current = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  std::string relative(location);
  unsigned flags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | (path_as_is ? CURLU_PATH_AS_IS : 0);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, relative.c_str(), flags) != CURLUE_OK)
    return std::nullopt;
  std::string target = url_part(u.get(), CURLUPART_URL);
  if (target.empty()) return std::nullopt;
  return target;
}

// The callbacks are kept as pointers to the caller's functions. That works because perform runs
// the whole transfer before send or stream returns. A non-null body means collecting the body, as
// send does; otherwise each piece goes to on_data.
struct Exchange {
  explicit Exchange(const HttpConfig& c) : config(&c) {}
  const HttpConfig* config;
  std::string url;  // the request's URL as sent
  bool path_as_is = false;
  const std::function<bool(const HttpHead&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_data = nullptr;
  const std::function<bool()>* on_tick = nullptr;
  std::string* body = nullptr;
  CURL* easy = nullptr;

  HttpHead block;  // the header block being read
  bool in_block = false;
  std::optional<HttpHead> head;
  bool stopped = false;
  std::uint64_t received = 0;  // decoded body bytes
  bool too_large = false;
  bool redirect_refused = false;

  // A 3xx counts as a redirect only when it has a non-blank Location and redirects are followed at
  // all. With max_redirects 0, a 3xx is the final answer.
  bool is_redirect(const HttpHead& h) const {
    if (config->max_redirects == 0 || h.status < 300 || h.status > 399) return false;
    auto location = h.header("location");
    return location && !trim(*location).empty();
  }

  std::size_t on_header_line(std::string_view line) {
    // A status line opens a new block, so each interim answer and each redirect hop gets its own
    // head. The status is read from the three characters after the first space: "HTTP/1.1 302
    // Found" gives 302.
    if (line.starts_with("HTTP/")) {
      block = HttpHead{};
      in_block = true;
      auto sp = line.find(' ');
      if (sp != std::string_view::npos)
        block.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
      return line.size();
    }
    if (!in_block) return line.size();
    if (trim(line).empty()) {
      in_block = false;
      // The blank line ends the block. A redirect is checked against redirect_allowed before
      // libcurl follows it. Returning 0 makes libcurl abort the transfer, and outcome then reports
      // it through redirect_refused.
      if (is_redirect(block) && config->redirect_allowed) {
        auto target = redirect_target(easy, trim(*block.header("location")), path_as_is);
        if (!target || !config->redirect_allowed(url, *target)) {
          redirect_refused = true;
          return 0;
        }
      }
      // Interim answers and redirects that the client follows are not the answer.
      if (block.status < 200 || is_redirect(block)) return line.size();
      head = block;
      // libcurl knows the length by the end of the head (each answer's own).
      curl_off_t length = -1;
      if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        head->content_length = static_cast<std::uint64_t>(length);
      // A false from on_head aborts the transfer before any body byte is delivered.
      if (on_head && !(*on_head)(*head)) {
        stopped = true;
        return 0;
      }
      return line.size();
    }
    // Lines without a colon are dropped. Headers keep their order and any duplicates, and header()
    // returns the first match.
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      block.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return line.size();
  }

  // received counts decoded bytes, including the piece that crosses the limit. With max_body 1000,
  // pieces of 600 and 500 make received 1100, so the second piece is refused and none of it is
  // kept. Collecting into body comes first, so on_data is never called when body is set.
  std::size_t on_body(std::string_view piece) {
    received += piece.size();
    if (config->max_body && received > *config->max_body) {
      too_large = true;
      return 0;
    }
    if (body) {
      body->append(piece);
      return piece.size();
    }
    // In stream, on_data always points at a function, but that function may be empty; an empty one
    // accepts the data and discards it.
    if (on_data && *on_data && !(*on_data)(piece)) {
      stopped = true;
      return 0;
    }
    return piece.size();
  }

  // The progress callback is installed only when on_tick holds a function, so the dereference has
  // one. A false marks the exchange stopped, and tick_cb's non-zero return makes libcurl abort.
  bool tick() {
    if ((*on_tick)()) return true;
    stopped = true;
    return false;
  }
};

// libcurl treats any return other than size * n as a failure and aborts. The handlers rely on this
// when they return 0.
std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* user) {
  return static_cast<Exchange*>(user)->on_header_line(std::string_view(data, size * n));
}

std::size_t body_cb(char* data, std::size_t size, std::size_t n, void* user) {
  return static_cast<Exchange*>(user)->on_body(std::string_view(data, size * n));
}

int tick_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->tick() ? 0 : 1;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
std::string send_error(const std::string& url, std::string_view detail) {
  return "error sending request for url (" + url + "): " + std::string(detail);
}

// A method or header that would change what goes on the wire: its reason, else none.
std::optional<std::string_view> unsendable(const HttpRequest& request) {
  // Method and header names must be tokens, and header values must be field values. A refused
  // request never creates a libcurl handle.
  if (!is_http_token(request.method)) return "invalid HTTP method";
  for (const auto& h : request.headers)
    if (!is_http_token(h.name) || !is_field_value(h.value)) return "invalid header";
  return std::nullopt;
}

// errbuf must stay alive for the whole transfer, which it does on perform's stack. NOSIGNAL keeps
// libcurl from using signals for timeouts in this multi-threaded process. SUPPRESS_CONNECT_HEADERS
// keeps a proxy's CONNECT answer out of the header callback, so it never becomes a block. A total
// timeout of 0 means none. With a stall timeout set, fewer than 1 byte per second for that long
// aborts the transfer.
void set_transfer_options(CURL* h, const HttpConfig& config, const std::string& url, bool normalised, char* errbuf) {
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // With PATH_AS_IS, libcurl sends the checked path as it is instead of squashing dot segments.
  if (normalised) curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  // An address from a manifest, a release document or a redirect must never make us read a
  // local file or speak another protocol.
  const char* protocols = config.https_only ? "https" : "http,https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, config.max_redirects != 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, config.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, config.total_timeout ? static_cast<long>(config.total_timeout->count()) : 0L);
  if (config.stall_timeout) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.stall_timeout->count()));
  }
  if (config.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, config.user_agent->c_str());
  // "": every encoding this libcurl decodes.
  if (config.any_encoding)
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  else if (config.gzip)
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (config.receive_buffer) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, *config.receive_buffer);
}

// The request's headers as libcurl takes them, or null when one of them could not be added.
std::unique_ptr<curl_slist, ListDeleter> header_list(const HttpRequest& request) {
  // If any append fails, the whole list is dropped, and perform refuses the request.
  curl_slist* raw = nullptr;
  bool whole_list = true;
  auto add = [&](const std::string& line) {
    if (auto* next = curl_slist_append(raw, line.c_str()))
      raw = next;
    else
      whole_list = false;
  };
  bool has_content_type = false;
  for (const auto& hd : request.headers) {
    if (ieq(hd.name, "content-type")) has_content_type = true;
    // "Name;" is libcurl's way to send a header with an empty value.
    add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
  }
  // An empty "Expect:" stops libcurl from adding Expect: 100-continue to larger bodies, so no body
  // waits on an interim answer.
  add("Expect:");
  if (!has_content_type) add("Content-Type:");  // libcurl's form type is not ours to send
  // The list takes ownership of raw before any reset, so a partly built list is still freed.
  std::unique_ptr<curl_slist, ListDeleter> list(raw);
  if (!whole_list) list.reset();
  return list;
}

// libcurl does not copy POSTFIELDS, so the body must stay alive until the transfer ends. The
// static empty string gives a lasting empty buffer for that. A GET that has a body falls to the
// last branch and is sent as a custom GET with its body.
void set_method(CURL* h, const HttpRequest& request) {
  static const std::string none;
  const std::string& method = request.method;
  if (method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // NOBODY makes libcurl send HEAD and read no body.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    const std::string& body = request.body ? *request.body : none;
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    // PUT and PATCH carry a body by nature: an absent one is sent as empty, with its length,
    // so that no server waits for one.
    const std::string* body = request.body ? &*request.body : (method == "PUT" || method == "PATCH") ? &none : nullptr;
    if (body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    }
    // CUSTOMREQUEST replaces only the method word. A method without a body that is not PUT or
    // PATCH, such as DELETE, sends no body at all.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void set_callbacks(CURL* h, Exchange& ex) {
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, body_cb);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  // The progress callback is switched on only when on_tick holds a function; NOPROGRESS otherwise
  // keeps libcurl's default of no progress calls.
  if (ex.on_tick && *ex.on_tick) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, tick_cb);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
}

// What the finished transfer amounts to: an answer, a cut-off body, a stop or no answer at all.
HttpResult outcome(CURLcode rc, const Exchange& ex, const HttpConfig& config, const HttpRequest& request,
                   const char* errbuf) {
  // A success code with a head is the answer, and a success code without a head is no answer. On a
  // failure code, a stop wins. Otherwise a head already seen means the body failed, unless there
  // were too many redirects; without a head the request counts as not sent, and the head is
  // cleared. For example, a 200 whose body passes max_body fails the write, so it ends as body
  // with "error reading response body: the answer is larger than N bytes".
  HttpResult result;
  result.head = ex.head;
  if (rc == CURLE_OK) {
    if (!result.head) {
      // A transfer that ends without a final head (e.g. only redirects) is no answer.
      result.failure = HttpFailure::not_sent;
      result.error = send_error(request.url, "no answer");
      result.detail = "no answer";
    }
    return result;
  }
  // detail keeps libcurl's message untrimmed, while error uses the trimmed copy below.
  result.detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  std::string detail = errbuf[0] ? std::string(trim(errbuf)) : std::string(curl_easy_strerror(rc));
  if (ex.redirect_refused) {
    detail = "redirect to an address this client does not follow";
    result.detail = detail;
  } else if (ex.too_large) {
    detail = "the answer is larger than " + std::to_string(*config.max_body) + " bytes";
    result.detail = detail;
  }
  if (ex.stopped) {
    result.failure = HttpFailure::stopped;
    result.error = "stopped";
  } else if (result.head && rc != CURLE_TOO_MANY_REDIRECTS) {
    result.failure = HttpFailure::body;
    result.error =
        rc == CURLE_BAD_CONTENT_ENCODING ? std::string(k_decode_error) : "error reading response body: " + detail;
  } else {
    // The head is cleared so that a request counted as not sent never carries a stale head.
    result.head.reset();
    result.failure = HttpFailure::not_sent;
    result.error = send_error(request.url, detail);
  }
  return result;
}

// The request is checked before any handle is created. no_transfer is true only when a handle
// cannot be made. The URL is normalised only when normalise_url is on and parsing succeeds;
// otherwise the URL is sent as given and libcurl handles its path. easy is declared before list,
// so list is freed first, and both outlive curl_easy_perform.
HttpResult perform(const HttpConfig& config, const HttpRequest& request, Exchange& ex) {
  global_init();
  auto refuse = [&](std::string_view detail, bool no_transfer = false) {
    HttpResult result;
    result.failure = HttpFailure::not_sent;
    result.error = send_error(request.url, detail);
    result.detail = std::string(detail);
    result.no_transfer = no_transfer;
    return result;
  };
  if (auto reason = unsendable(request)) return refuse(*reason);

  // What is checked is what is sent: the URL goes out in its normalised form and libcurl is
  // told to leave its path alone.
  std::string url = request.url;
  bool normalised = false;
  if (auto parsed = config.normalise_url ? parse_url(request.url) : std::nullopt) {
    url = parsed->href_without_fragment();
    normalised = true;
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  // Only this refusal sets no_transfer.
  if (!easy) return refuse("cannot create a transfer", true);
  CURL* h = easy.get();
  ex.easy = h;
  ex.url = url;
  ex.path_as_is = normalised;
  char errbuf[CURL_ERROR_SIZE] = {0};
  set_transfer_options(h, config, url, normalised, errbuf);

  // A request without one of its headers (its token, its Range) is another request.
  auto list = header_list(request);
  if (!list) return refuse(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  set_method(h, request);
  set_callbacks(h, ex);

  return outcome(curl_easy_perform(h), ex, config, request, errbuf);
}

}  // namespace

// Empty text is not a token. Otherwise every byte must be a letter, a digit or one of the listed
// symbols, which is HTTP's tchar set.
bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  return std::ranges::all_of(s, [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// Asks for everything from offset to the end: offset 1048576 gives "bytes=1048576-".
void add_range_header(HttpRequest& request, std::uint64_t offset) {
  request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
}

// Gives the scheme and host as libcurl parses them, each "" when absent, or nothing when the text
// is not a URL libcurl accepts.
std::optional<UrlTarget> url_target(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return UrlTarget{url_part(u.get(), CURLUPART_SCHEME), url_part(u.get(), CURLUPART_HOST)};
}

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ieq(k, name)) return v;
  return std::nullopt;
}

// Both parse_url and libcurl's own parser must agree that a and b reach the same place. libcurl's
// reading lowercases the scheme and host and fills in the scheme's default port. If either address
// fails to parse, the answer is false.
bool same_origin(std::string_view a, std::string_view b) {
  auto pa = parse_url(a);
  auto pb = parse_url(b);
  if (!pa || !pb || pa->scheme != pb->scheme || pa->host != pb->host || pa->port != pb->port) return false;
  auto connects_to = [](std::string_view url) -> std::optional<std::array<std::string, 3>> {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    std::string text(url);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return std::array{core::ascii_lower(url_part(u.get(), CURLUPART_SCHEME)),
                      core::ascii_lower(url_part(u.get(), CURLUPART_HOST)),
                      url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  };
  auto ca = connects_to(a);
  return ca && ca == connects_to(b);
}

// Sets an 8 s connect timeout, a 30 s total timeout, gzip and the API body cap. A redirect is
// allowed only to the same origin and to a launcher API path, so requests with the token never
// follow a redirect elsewhere.
HttpConfig api_client_config() {
  HttpConfig c;
  c.user_agent = "ParluneLauncher/1.0.0";
  c.connect_timeout = 8s;
  c.total_timeout = 30s;
  c.gzip = true;
  c.max_body = k_api_max_body;
  c.redirect_allowed = [](std::string_view from, std::string_view to) {
    auto target = parse_url(to);
    return target && same_origin(from, to) && launcher_api_path(target->path);
  };
  return c;
}

// global_init runs here so libcurl is set up when the client is built; perform calls it again at
// no real cost.
HttpClient::HttpClient(HttpConfig config) : m_config(std::move(config)) { global_init(); }

// Only the HttpResult part of response is assigned, so response.body, which the transfer filled
// through ex.body, is kept.
HttpResponse HttpClient::send(const HttpRequest& request) const {
  HttpResponse response;
  Exchange ex(m_config);
  ex.body = &response.body;
  static_cast<HttpResult&>(response) = perform(m_config, request, ex);
  return response;
}

// An empty on_head or on_tick is never called. on_data is always pointed at, and an empty one
// discards the body.
HttpResult HttpClient::stream(const HttpRequest& request, const std::function<bool(const HttpHead&)>& on_head,
                              const std::function<bool(std::string_view)>& on_data,
                              const std::function<bool()>& on_tick) const {
  Exchange ex(m_config);
  ex.on_head = on_head ? &on_head : nullptr;
  ex.on_data = &on_data;
  ex.on_tick = on_tick ? &on_tick : nullptr;
  return perform(m_config, request, ex);
}

// Builds a new client with the API settings on each call; transfers share no handle, since each
// one creates its own.
HttpClient http_client() { return HttpClient(api_client_config()); }

}  // namespace api
