#include "api/json_body.h"

namespace api {

std::optional<core::Json> parse_body(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = core::Json::parse(body.begin(), body.end(), nullptr, false, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace api
