#include "api/api_request.h"

#include <cctype>

#include "api/api_base.h"
#include "api/cache_file.h"
#include "api/http_client.h"
#include "api/json_body.h"
#include "api/json_text.h"
#include "api/url.h"
#include "core/text.h"

namespace api {

namespace {

constexpr std::string_view k_logout_path = "/api/launcher/auth/logout";

ApiReply refused() { return {400, error_object("launcher API paths only"), false}; }

// Upper case; a name of token characters is a method (standard or extension), anything else GET.
std::string request_method(std::string_view method) {
  if (!is_http_token(method)) return "GET";
  std::string m;
  for (unsigned char c : method) m += static_cast<char>(std::toupper(c));
  return m;
}

// The request itself; `compact`, when given, receives the data as compact JSON whenever it was
// serialised for the cache file, so that the caller need not serialise it again.
ApiReply relay(std::string_view method, std::string_view path, std::optional<core::Json> body, store::Store& store,
               std::string* compact);

}  // namespace

bool launcher_api_path(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.starts_with(k_launcher_prefix)) return false;
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    std::string code = core::ascii_lower(path.substr(at + 1, 2));
    if (code == "2f" || code == "5c") return false;
  }
  return true;
}

core::OrderedJson to_json(const ApiReply& reply) {
  core::OrderedJson out = core::OrderedJson::object();
  out["status"] = reply.status;
  out["data"] = reply.data;
  out["offline"] = reply.offline;
  return out;
}

ApiReply api_request(std::string_view method, std::string_view path, std::optional<core::Json> body,
                     store::Store& store) {
  return relay(method, path, std::move(body), store, nullptr);
}

std::string api_reply_text(std::string_view method, std::string_view path, std::optional<core::Json> body,
                           store::Store& store) {
  std::string data;
  ApiReply reply = relay(method, path, std::move(body), store, &data);
  if (data.empty()) data = core::to_compact(reply.data);
  std::string out;
  out.reserve(data.size() + 48);
  out += R"({"status":)";
  out += std::to_string(reply.status);
  out += R"(,"data":)";
  out += data;
  out += reply.offline ? R"(,"offline":true})" : R"(,"offline":false})";
  return out;
}

namespace {

ApiReply relay(std::string_view method, std::string_view path, std::optional<core::Json> body, store::Store& store,
               std::string* compact) {
  if (!launcher_api_path(path)) return refused();

  std::string url = api_base() + std::string(path);
  if (auto parsed = parse_url(url); parsed && !launcher_api_path(parsed->path)) return refused();

  std::string verb = request_method(method);
  bool cacheable = verb == "GET";

  std::optional<std::string> token = store.token();
  std::string key = cache_key(token.has_value(), path);

  HttpRequest request;
  request.method = verb;
  request.url = std::move(url);
  if (token) request.headers.push_back({"authorization", "Bearer " + *token, true});
  if (body) {
    request.headers.push_back({"content-type", "application/json"});
    request.body = core::to_compact(*body);
  }
  HttpResponse response = http_client().send(request);

  if (response.failure == HttpFailure::not_sent || !response.head) {
    if (cacheable)
      if (auto cached = read_cache(store, key)) return {200, std::move(*cached), true};
    return {0, error_object("offline"), true};
  }

  auto status = static_cast<std::uint16_t>(response.head->status);
  bool whole = response.failure == HttpFailure::none;
  core::Json data = nullptr;
  // An empty body is an answer of null; a body cut short, too large, nested too deeply or not
  // JSON at all (a captive portal's page) is no answer to keep: the copy from the last whole
  // answer stays.
  bool keep = whole && response.body.empty();
  if (whole && !keep) {
    if (auto parsed = parse_body(response.body)) {
      data = std::move(*parsed);
      keep = true;
    }
  }

  if (status == 401 && token && path != k_logout_path) store.set_token(std::nullopt);
  if (cacheable && status == 200 && keep) {
    std::string text = core::to_compact(data);
    write_cache_text(store, key, text);
    if (compact) *compact = std::move(text);
  }
  return {status, std::move(data), false};
}

}  // namespace

}  // namespace api
