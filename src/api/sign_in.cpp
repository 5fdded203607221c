#include "api/sign_in.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "api/api_base.h"
#include "api/api_request.h"
#include "api/http_client.h"
#include "api/json_body.h"
#include "api/url.h"
#include "core/fs.h"
#include "core/os_error.h"
#include "core/text.h"
#include "store/write_atomic.h"

namespace api {

namespace {

// A JSON POST straight to the platform: no token, no path rule, no cache.
std::expected<core::Json, std::string> post_json(std::string_view path, const core::Json& body,
                                                 std::optional<std::string> offline_text) {
  HttpRequest request;
  request.method = "POST";
  request.url = api_base() + std::string(path);
  request.headers.push_back({"content-type", "application/json"});
  request.body = core::to_compact(body);
  HttpResponse response = http_client().send(request);
  if (response.failure == HttpFailure::not_sent) return std::unexpected(offline_text ? *offline_text : response.error);
  if (response.failure != HttpFailure::none) return std::unexpected(response.error);
  auto value = parse_body(response.body);
  if (!value) return std::unexpected(std::string(k_decode_error));
  return std::move(*value);
}

// The verification address, normalised, when it is one a browser may be sent to.
std::optional<std::string> browsable(const core::Json& address) {
  if (!address.is_string()) return std::nullopt;
  auto url = parse_url(address.get<std::string>());
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return url->href();
}

// Empty and there again; the file system's text when answers of the account stay behind.
std::optional<std::string> clear_cache(const std::filesystem::path& cache) {
  namespace fs = std::filesystem;
  // remove_all takes a link named "cache" away itself and never walks into its target.
  std::error_code ec;
  fs::remove_all(cache, ec);
  if (ec) {
    // A folder that only could not go itself (a mount point, a parent that is read-only) is
    // emptied all the same.
    std::error_code look;
    auto status = fs::symlink_status(cache, look);
    const bool emptied = status.type() == fs::file_type::not_found ||
                         (status.type() == fs::file_type::directory && fs::is_empty(cache, look) && !look);
    if (!emptied) return core::os_error_text(ec);
  }
  (void)core::create_dir_all(cache, store::k_private_dir);
  return std::nullopt;
}

}  // namespace

std::string host_name() {
  if (auto h = core::env_utf8("HOSTNAME")) return *h;
  if (auto c = core::env_utf8("COMPUTERNAME")) return *c;
  return {};
}

std::string device_label(std::string_view host) {
  std::string label = "Parlune app · linux";
  if (!host.empty()) label += " · " + std::string(host);
  return label;
}

std::expected<core::Json, std::string> auth_start(core::Host* host) {
  core::Json body = {{"name", device_label(host_name())}};
  auto answer = post_json("/api/launcher/auth/device", body, std::string(k_offline_sign_in));
  if (!answer) return answer;
  if (answer->is_object() && answer->contains("verification_uri_complete") && !core::env_utf8("PARLUNE_NO_BROWSER")) {
    if (auto address = browsable((*answer)["verification_uri_complete"]); address && host)
      (void)host->open_url(*address);
  }
  return answer;
}

std::expected<core::Json, std::string> auth_poll(store::Store& store, std::string_view device_code) {
  core::Json body = {{"device_code", std::string(device_code)}};
  auto answer = post_json("/api/launcher/auth/token", body, std::nullopt);
  if (!answer) return answer;
  if (answer->is_object()) {
    auto token = answer->find("access_token");
    if (token != answer->end() && token->is_string()) {
      // Signed in only for this run would end at the next start without a word.
      if (auto error = store.set_token(token->get<std::string>()))
        return std::unexpected(std::string(k_unsaved_sign_in) + *error);
      auto user = answer->find("user");
      return core::Json{{"status", "ok"}, {"user", user != answer->end() ? *user : core::Json(nullptr)}};
    }
  }
  std::string status = "error";
  if (answer->is_object()) {
    auto error = answer->find("error");
    if (error != answer->end() && error->is_string()) {
      const auto& code = error->get_ref<const std::string&>();
      if (code == "authorization_pending")
        status = "pending";
      else if (code == "access_denied")
        status = "denied";
      else if (code == "expired_token")
        status = "expired";
    }
  }
  return core::Json{{"status", status}};
}

bool auth_status(const store::Store& store) { return store.token().has_value(); }

std::optional<std::string> auth_logout(store::Store& store) {
  (void)api_request("POST", "/api/launcher/presence", core::Json{{"offline", true}}, store);
  (void)api_request("POST", "/api/launcher/auth/logout", std::nullopt, store);
  std::vector<std::string> kept;
  if (auto error = store.set_token(std::nullopt)) kept.push_back(std::string(k_sign_in_kept) + *error);
  if (auto error = clear_cache(store.data_dir() / "cache")) kept.push_back(std::string(k_cache_kept) + *error);
  if (kept.empty()) return std::nullopt;
  std::string text = kept[0];
  for (std::size_t i = 1; i < kept.size(); ++i) text += "; " + kept[i];
  return text;
}

}  // namespace api
