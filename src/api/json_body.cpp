/*
 * Reads a response body as one JSON value, refusing a leading UTF-8 byte-order mark and reporting
 * too much nesting as too_deep.
 */
#include "api/json_body.h"

namespace api {

std::expected<core::Json, BodyFault> parse_body(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected(BodyFault::not_json);
  auto value = core::parse_json(body, core::DuplicateKeys::later_wins);
  if (!value) return std::unexpected(value.error().too_deep ? BodyFault::too_deep : BodyFault::not_json);
  return std::move(*value);
}

}  // namespace api
