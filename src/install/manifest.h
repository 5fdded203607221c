#pragma once
// The build manifest the platform answers for one game and platform.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace install {

struct Manifest {
  std::string url;
  std::string buildId;
  std::string sha256;  // lower-cased; empty means not checked
  std::string fileName;
  std::string archive;
  std::uint64_t sizeBytes = 0;
  std::string launch;
  std::string gameId;
  std::string title;
  std::string version;
};

// The string under `key` when `value` is an object holding a string there, else "".
std::string json_string_field(const core::Json& value, std::string_view key);

// Every key read on its own; a missing key or another type gives the default.
// `sizeBytes` counts only as a non-negative integer written without fraction or exponent.
Manifest read_manifest(const core::Json& data);

}  // namespace install
