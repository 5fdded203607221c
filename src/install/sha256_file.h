#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace install {

// SHA-256 of the file's bytes as 64 lower-case hex digits, or the system's error text
// of the open or of a read. Blocking: run it on the blocking pool.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

}  // namespace install
