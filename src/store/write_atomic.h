#pragma once
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace store {

// Everything in the data folder is its owner's alone.
inline constexpr mode_t k_private_dir = 0700;
inline constexpr mode_t k_private_file = 0600;

// Replaces `path` through its sibling with the extension "tmp": created or truncated
// with `mode` (before the umask), written, flushed, renamed over the target.
std::optional<std::error_code> write_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

std::filesystem::path temp_sibling(const std::filesystem::path& path);

}  // namespace store
