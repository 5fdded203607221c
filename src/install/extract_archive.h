#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace install {

inline constexpr std::string_view k_marker_name = ".parlune";
inline constexpr std::string_view k_marker_text = "installed by the Parlune app\n";

// Turns the verified download `part` into a game folder at `staging` (removed first when
// it exists) and writes the marker last. `archive` "zip" or "tar.gz" picks the reader;
// anything else copies `part` under the last plain component of `file_name`. Answers the
// error text the user sees, a marker that cannot be written among them; after a failure
// the staging folder is gone. Nothing is ever written outside `staging` and no link is
// ever created. Blocking.
std::expected<void, std::string> extract_archive(const std::filesystem::path& part,
                                                 const std::filesystem::path& staging, std::string_view archive,
                                                 std::string_view file_name);

}  // namespace install

namespace install::detail {

// The readers behind `extract_archive`, each given an existing, empty staging folder.
std::expected<void, std::string> extract_zip(const std::filesystem::path& part, const std::filesystem::path& staging);
std::expected<void, std::string> extract_tar_gz(const std::filesystem::path& part,
                                                const std::filesystem::path& staging);

// Writes all of `data`; answers 0 or the errno of the failed write.
int write_all(int fd, const void* data, std::size_t size);

// Copies the rest of `in` to `out`; answers 0 or the errno of the failure.
int copy_bytes(int in, int out);

}  // namespace install::detail
