#pragma once
#include <filesystem>
#include <system_error>

#include <sys/types.h>

namespace core {

// mkdir -p with permission bits `mode` (before the umask) for every folder it makes. An
// existing folder is fine and keeps its bits; an existing file in the way fails with
// EEXIST, as mkdir reports it.
std::error_code create_dir_all(const std::filesystem::path& path, mode_t mode = 0777);

}  // namespace core
