#include "install/safe_join.h"

#include <string>

namespace install {

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view rel) {
  // A NUL would cut the path short where the system reads it, so "..\0x" would act as "..".
  if (rel.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(rel);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!name.empty() && name.front() == '/') return std::nullopt;

  std::filesystem::path out = base;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t end = name.find('/', i);
    if (end == std::string::npos) end = name.size();
    std::string_view part(name.data() + i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    out /= std::filesystem::path(std::string(part));
  }
  return out;
}

}  // namespace install
