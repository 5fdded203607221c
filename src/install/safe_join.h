#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace install {

// `base` joined with a name that came from outside (an archive entry, a launch hint), or
// nothing when the name could lead elsewhere: an absolute name, any '..' component, a NUL
// byte. Backslashes count as '/', '.' components are dropped; looks at no file.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view rel);

}  // namespace install
