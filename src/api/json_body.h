#pragma once
#include <expected>
#include <string_view>

#include "core/json.h"

namespace api {

enum class BodyFault {
  not_json,
  too_deep  // JSON nested deeper than core::k_max_json_depth
};

// A whole body read as one JSON value, as the platform's answers are read: white space around
// it is fine, anything else after it or a byte-order mark before it is not; a key given twice
// keeps its later value.
std::expected<core::Json, BodyFault> parse_body(std::string_view body);

}  // namespace api
