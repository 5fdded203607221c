#pragma once
// Links inside a build become copies of the files they lead to. No link is ever created,
// so no later entry can be written through one, and the game folder holds only files and
// folders of its own.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace install::detail {

// An entry's name as safe_join lays it out below the staging folder: backslashes as '/',
// empty and '.' components dropped, the rest joined by '/'. Expects a name that safe_join
// accepted.
std::string link_key(std::string_view name);

// The links of one archive, met in its order, by key (see link_key). Readers tell it of
// every entry only once it holds a link: until then `empty()` keeps it off their path.
class LinkCopies {
 public:
  explicit LinkCopies(std::filesystem::path staging) : m_staging(std::move(staging)) {}

  bool empty() const { return m_links.empty(); }

  // A later entry at `key` takes the place of a link at any folder above it (it made that
  // folder), and of a link at `key` itself when it `writes` a file or a folder there.
  void entry(std::string_view key, bool writes);

  // A symbolic link at `key` to `target`, as the archive stores both.
  void add_symlink(std::string_view key, std::string_view target);

  // A tar hard link at `key` to the archive name `target`: when that names a regular file
  // written before, a copy of it goes to `key` now. Answers the error text of a failed
  // write; a link that leads nowhere gives nothing.
  std::optional<std::string> copy_hard_link(std::string_view key, std::string_view target);

  // After the last entry: under each standing symbolic link's name, a copy of the regular
  // file its target leads to (relative to the link's folder, through other links of the
  // archive, never above the staging folder). Answers the error text of a failed write.
  std::optional<std::string> write_copies();

 private:
  std::optional<std::string> resolve(std::string_view key, std::string_view target) const;
  std::optional<std::string> copy(const std::string& from, std::string_view to) const;

  std::filesystem::path m_staging;
  std::map<std::string, std::string, std::less<>> m_links;  // key → target ("" leads nowhere)
};

}  // namespace install::detail
