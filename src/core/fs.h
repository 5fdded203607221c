#pragma once
#include <filesystem>
#include <system_error>

namespace core {

// mkdir -p with permission bits 0777 before the umask. An existing folder is fine; an
// existing file in the way fails with EEXIST, as mkdir reports it.
std::error_code create_dir_all(const std::filesystem::path& path);

}  // namespace core
