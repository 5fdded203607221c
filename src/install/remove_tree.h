#pragma once
#include <filesystem>
#include <system_error>

namespace install {

// Removes `path` with everything below it. Links are removed, never followed, also when
// `path` itself is one; folders are opened without following links, so a folder swapped
// for a link meanwhile cannot lead the removal elsewhere. Something already missing is
// no error; the first other failure stops the removal and is answered.
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace install
