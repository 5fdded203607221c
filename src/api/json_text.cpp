/*
 * Wraps text as a JSON string value, or as a one-key error object.
 */
#include "api/json_text.h"

#include <string>

namespace api {

core::Json json_text(std::string_view text) { return core::Json(std::string(text)); }

core::Json error_object(std::string_view text) { return core::Json{{"error", json_text(text)}}; }

}  // namespace api
