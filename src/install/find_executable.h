#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace install {

// The file `launch` will start: the launch hint when it names something below `dir`
// (directly or under one of its top-level folders), else the best-scoring Linux
// executable found walking `dir` to depth 4. Only reads.
std::optional<std::filesystem::path> find_executable(const std::filesystem::path& dir, std::string_view hint,
                                                     std::string_view slug);

// The choice as the installed record's `exe`: relative to `dir`, '/' separators, "" for
// `dir` itself; a path outside `dir` is given whole.
std::optional<std::string> exe_relative_path(const std::optional<std::filesystem::path>& found,
                                             const std::filesystem::path& dir);

}  // namespace install
