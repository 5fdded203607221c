#pragma once
#include <filesystem>
#include <string_view>
#include <system_error>

namespace install {

// Removes `path` with everything below it. Links are removed, never followed, also when
// `path` itself is one; folders are opened without following links, so a folder swapped
// for a link meanwhile cannot lead the removal elsewhere. A folder that its owner may not
// list or change (a build's read-only folders) is given owner read, write and search
// first: only the launcher's own folders are handed here. The entry `last` directly in
// `path`, when named, goes after everything else, so a removal cut short keeps it.
// Something already missing is no error; the first other failure stops the removal and
// is answered.
std::error_code remove_tree(const std::filesystem::path& path, std::string_view last = {});

}  // namespace install
