#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace core {

bool is_valid_utf8(std::string_view text);

// Every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space (the White_Space property) at both ends. Expects UTF-8.
std::string_view trim_unicode(std::string_view text);

// ASCII letters lowered, every other byte kept as it is, whatever the locale.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
// Equal once both are lowered so.
bool ascii_iequal(std::string_view a, std::string_view b);

// The variable's value when it is set and valid UTF-8 (an empty value counts as set).
std::optional<std::string> env_utf8(const char* name);

}  // namespace core
