#include "install/manifest.h"

#include "core/text.h"

namespace install {

std::string json_string_field(const core::Json& value, std::string_view key) {
  if (!value.is_object()) return "";
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

Manifest read_manifest(const core::Json& data) {
  Manifest m;
  m.url = json_string_field(data, "url");
  m.buildId = json_string_field(data, "buildId");
  m.sha256 = core::ascii_lower(json_string_field(data, "sha256"));
  m.fileName = json_string_field(data, "fileName");
  m.archive = json_string_field(data, "archive");
  m.launch = json_string_field(data, "launch");
  m.gameId = json_string_field(data, "gameId");
  m.title = json_string_field(data, "title");
  m.version = json_string_field(data, "version");
  if (data.is_object()) {
    // The reader keeps a literal like 1.5, 1000.0 or 1e3 as a float and a negative one
    // as a signed integer: only an unsigned integer is a size.
    auto it = data.find("sizeBytes");
    if (it != data.end() && it->is_number_unsigned()) m.sizeBytes = it->get<std::uint64_t>();
  }
  return m;
}

}  // namespace install
