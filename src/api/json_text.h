#pragma once
#include <string_view>

#include "core/json.h"

namespace api {

// The JSON string value of a text.
core::Json json_text(std::string_view text);

// {"error": text}
core::Json error_object(std::string_view text);

}  // namespace api
