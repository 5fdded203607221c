/*
 * Serializes JSON with invalid UTF-8 replaced instead of thrown on. It parses through a SAX
 * builder that catches repeated keys and nesting beyond k_max_json_depth. parse_json returns the
 * tree or a JsonError that carries a too-deep flag, and parse_strict keeps only the message.
 * parse_strict_members returns the top-level members in order, repeats included. describe_value
 * names a value for error texts.
 */
#include "core/json.h"

#include <set>
#include <vector>

namespace core {

// An indent of -1 gives compact output; the replace handler writes U+FFFD for invalid UTF-8 rather
// than throwing.
std::string to_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string to_pretty(const OrderedJson& value) {
  return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {

// Builds the DOM like nlohmann's own SAX builder, with per-object key sets so that a
// repeated key is seen (the stock parser silently keeps the last one).
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  // With `members`, the top-level object's members go there, one per occurrence of a key,
  // and the root stays an empty object.
  StrictBuilder(Json& root, DuplicateKeys duplicates, JsonMembers* members = nullptr)
      : m_root(root), m_duplicates(duplicates), m_members(members) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    // Depth is checked before the container is placed, so a refused level leaves nothing
    // half-built.
    if (!room_to_nest()) return false;
    Json* slot = place(Json::object());
    if (!slot) return false;
    m_stack.push_back(slot);
    m_keys.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // top means the only open container is the root.
    bool top = m_stack.size() == 1;
    // In members mode each top-level key gets its own entry, so repeats are kept and the key set
    // is never consulted.
    if (top && m_members) {
      m_members->emplace_back(k, Json());
      return true;
    }
    // later_wins_at_top allows repeats only in the root: {"a":1,"a":2} gives a=2, but
    // {"x":{"a":1,"a":2}} fails with duplicate field `a`.
    bool later_wins =
        m_duplicates == DuplicateKeys::later_wins || (top && m_duplicates == DuplicateKeys::later_wins_at_top);
    // insert returns false when this object already had the key.
    if (!m_keys.back().insert(k).second && !later_wins) {
      m_error = "duplicate field `" + k + "`";
      return false;
    }
    m_key = k;
    return true;
  }
  bool end_object() override {
    m_stack.pop_back();
    m_keys.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!room_to_nest()) return false;
    Json* slot = place(Json::array());
    if (!slot) return false;
    m_stack.push_back(slot);
    m_keys.emplace_back();
    return true;
  }
  // Arrays pushed an empty key set as well, so popping both stacks keeps them paired.
  bool end_array() override { return end_object(); }

  // The library's message is kept so that run can report it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    m_error = ex.what();
    return false;
  }

  const std::string& error() const { return m_error; }
  bool too_deep() const { return m_too_deep; }

 private:
  bool room_to_nest() {
    // The stack counts open containers; with k_max_json_depth already open, one more is refused.
    if (m_stack.size() < k_max_json_depth) return true;
    m_error = "nested deeper than " + std::to_string(k_max_json_depth) + " levels";
    m_too_deep = true;
    return false;
  }
  template <class V>
  bool put(V&& v) {
    return place(Json(std::forward<V>(v))) != nullptr;
  }
  Json* place(Json v) {
    // An empty stack means this value is the root.
    if (m_stack.empty()) {
      m_root = std::move(v);
      return &m_root;
    }
    Json& parent = *m_stack.back();
    // In members mode a top-level value goes into the entry that key just added, and the root
    // stays an empty object.
    if (m_members && m_stack.size() == 1 && parent.is_object()) {
      Json& slot = m_members->back().second;
      slot = std::move(v);
      return &slot;
    }
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // operator[] creates or overwrites the member under the last key, so an allowed repeat keeps
    // the later value.
    Json& slot = parent[m_key];
    slot = std::move(v);
    return &slot;
  }

  Json& m_root;
  DuplicateKeys m_duplicates;
  JsonMembers* m_members;
  std::vector<Json*> m_stack;
  std::vector<std::set<std::string>> m_keys;
  std::string m_key;
  std::string m_error;
  bool m_too_deep = false;
};

std::expected<void, JsonError> run(std::string_view text, StrictBuilder& builder) {
  bool ok = false;
  try {
    // The final true makes the parse strict, so text after the value is an error.
    ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return std::unexpected(JsonError{ex.what()});
  }
  if (!ok)
    return std::unexpected(JsonError{builder.error().empty() ? "invalid JSON" : builder.error(), builder.too_deep()});
  return {};
}

}  // namespace

std::expected<Json, JsonError> parse_json(std::string_view text, DuplicateKeys duplicates) {
  Json root;
  StrictBuilder builder(root, duplicates);
  if (auto done = run(text, builder); !done) return std::unexpected(std::move(done.error()));
  return root;
}

std::expected<Json, std::string> parse_strict(std::string_view text, DuplicateKeys duplicates) {
  auto parsed = parse_json(text, duplicates);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  return std::move(*parsed);
}

std::expected<JsonMembers, std::string> parse_strict_members(std::string_view text) {
  Json root;
  JsonMembers members;
  StrictBuilder builder(root, DuplicateKeys::refuse, &members);
  if (auto done = run(text, builder); !done) return std::unexpected(std::move(done.error().message));
  // "[1]" gives "invalid type: sequence, expected a map".
  if (!root.is_object()) return std::unexpected("invalid type: " + describe_value(root) + ", expected a map");
  return members;
}

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // Strings are shown quoted and escaped, through to_compact.
    case Json::value_t::string: return "string " + to_compact(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace core
