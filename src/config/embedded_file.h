#pragma once
#include <cstddef>
#include <string_view>

namespace config {

// One file of the web interface, stored brotli-compressed.
struct EmbeddedFile {
  std::string_view path;        // "/index.html", "/assets/…"
  std::string_view compressed;  // brotli stream
  std::size_t size;             // bytes once decompressed
};

}  // namespace config
