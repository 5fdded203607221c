#pragma once
#include <cstdint>
#include <filesystem>

namespace install {

// The sum of the sizes of the regular files below `dir`, links not followed (except
// `dir` itself). Unreadable entries count nothing; a missing folder gives 0, a regular
// file its own size.
std::uint64_t dir_size(const std::filesystem::path& dir);

}  // namespace install
