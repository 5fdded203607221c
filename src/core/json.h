#pragma once
// The JSON layer. `Json` keeps object keys in ascending byte order (answers built as
// values, bodies relayed from the platform); `OrderedJson` keeps insertion order
// (records written in their declared field order).
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// No white space between tokens. Invalid UTF-8 in a string is written as U+FFFD
// instead of throwing.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);

// The store files' form: two-space indent, "{}" for an empty object, no final line feed.
std::string to_pretty(const OrderedJson& value);

// The deepest nesting of arrays and objects (counted together) the readers accept. Writing,
// copying and comparing a value recurse once per level, so a value from outside that went
// deeper could exhaust a thread's stack; no document the program reads comes near it.
inline constexpr std::size_t k_max_json_depth = 512;

enum class DuplicateKeys {
  refuse,             // a key given twice in any object is an error
  later_wins_at_top,  // the top-level object takes the later member; nested objects refuse
  later_wins          // every object takes the later member
};

struct JsonError {
  std::string message;
  bool too_deep = false;  // nested deeper than k_max_json_depth
};

// Strict reader: one value, only white space after it, valid UTF-8, nesting no deeper than
// k_max_json_depth, and the duplicate rule above.
std::expected<Json, JsonError> parse_json(std::string_view text, DuplicateKeys duplicates);

// parse_json whose error is the reader's message.
std::expected<Json, std::string> parse_strict(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::refuse);

// A top-level object member by member in file order, a key given twice at the top level once
// per occurrence (nested objects refuse a repeated key); any other top-level value is an error.
using JsonMembers = std::vector<std::pair<std::string, Json>>;
std::expected<JsonMembers, std::string> parse_strict_members(std::string_view text);

// A short description of the value's type for reader messages ("integer `7`", "null").
std::string describe_value(const Json& value);

}  // namespace core
