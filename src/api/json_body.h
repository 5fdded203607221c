#pragma once
#include <optional>
#include <string_view>

#include "core/json.h"

namespace api {

// A whole body read as one JSON value, as the platform's answers are read: white space around
// it is fine, anything else after it or a byte-order mark before it is not; a key given twice
// keeps its later value.
std::optional<core::Json> parse_body(std::string_view body);

}  // namespace api
