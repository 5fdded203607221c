#pragma once
// The one road to the platform's launcher API: path confinement, the sign-in token, the
// response cache and the offline answer. Never fails; every outcome is an ApiReply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "store/store.h"

namespace api {

struct ApiReply {
  std::uint16_t status = 0;  // 400 refused path, 200 from the cache, 0 offline without a copy
  core::Json data;           // parsed body, null when empty or not JSON, the cached body, or {"error": …}
  bool offline = false;

  bool operator==(const ApiReply&) const = default;
};

// {status, data, offline} in that key order.
core::OrderedJson to_json(const ApiReply& reply);

// Blocks the calling task until the answer (at most the client's 30 s budget). Safe to call
// from any number of threads at once.
ApiReply api_request(std::string_view method, std::string_view path, std::optional<core::Json> body,
                     store::Store& store);

// api_request answered as the command `api` answers it: the reply as compact JSON, the keys in
// the order of to_json. A big body costs one parse and one serialisation, shared by the cache
// file and the answer.
std::string api_reply_text(std::string_view method, std::string_view path, std::optional<core::Json> body,
                           store::Store& store);

// The launcher API's paths all begin with this.
inline constexpr std::string_view k_launcher_prefix = "/api/launcher/";

// A path (its query and fragment aside) that the token may be sent to: it begins with the
// prefix and holds no encoded '/' or '\', which a server may read as a separator and so
// climb out of the prefix.
bool launcher_api_path(std::string_view path);

}  // namespace api
