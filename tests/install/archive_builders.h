#pragma once
// Archives built byte by byte, so tests control every field a writer would normally
// get right: CRCs, flags, host bytes, type bytes, names in any encoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive_builders {

std::uint32_t crc32_of(std::string_view data);
std::string deflate_raw(std::string_view data);
std::string gzip(std::string_view data);

struct ZipEntry {
  std::string name{};  // raw bytes as stored
  std::string data{};  // uncompressed content
  std::uint16_t method = 8;
  std::uint8_t host = 3;
  std::uint32_t attrs = 0100644u << 16;
  std::uint16_t flags = 0;              // bit 0 encrypted, bit 11 UTF-8 name
  std::optional<std::uint32_t> crc{};   // a wrong one on purpose
  std::optional<std::string> stored{};  // the bytes stored, instead of compressing data
  std::string extra{};                  // extra fields, local and central
};
std::string zip(const std::vector<ZipEntry>& entries);
// A symbolic link as `zip -y` stores it: Unix mode 0120777, the target as its content.
ZipEntry zip_symlink(std::string name, std::string target, std::uint16_t method = 0);

// The Info-ZIP Unicode path extra field (0x7075) for an entry stored under `raw_name`.
std::string unicode_path_field(std::string_view raw_name, std::string_view utf8_name);

struct TarEntry {
  std::string name{};
  char type = '0';
  std::string data{};
  unsigned mode = 0644;
  long long mtime = 1700000000;
  std::string link{};
  std::string prefix{};  // ustar prefix field
};
std::string tar_header(const TarEntry& e, std::uint64_t size);
std::string tar_entry(const TarEntry& e);
std::string pax_entry(const std::vector<std::pair<std::string, std::string>>& records);
std::string gnu_long_name(std::string_view name);
std::string tar_end();
// The entries with the end blocks, gzipped.
std::string tar_gz(const std::vector<TarEntry>& entries);

}  // namespace archive_builders
