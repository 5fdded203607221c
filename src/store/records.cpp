/*
 * Converts Settings and Installed records to ordered JSON and reads them back, one field at a
 * time. Writers emit every field, with a missing coverUrl as null. Readers start from a
 * default-constructed record and let small per-type readers fill a field only when its key is
 * present; a wrong type becomes the error text and unknown keys are passed over.
 * installed_map_from_members applies installed_from_json to each member and stops at the first
 * record that fails.
 */
#include "store/records.h"

namespace store {

using core::Json;
using core::OrderedJson;

OrderedJson to_json(const Settings& s) {
  OrderedJson j = OrderedJson::object();
  j["libraryDir"] = s.libraryDir;
  j["lang"] = s.lang;
  j["closeToTray"] = s.closeToTray;
  j["reduceMotion"] = s.reduceMotion;
  j["autoUpdateGames"] = s.autoUpdateGames;
  return j;
}

OrderedJson to_json(const Installed& r) {
  OrderedJson j = OrderedJson::object();
  j["gameId"] = r.gameId;
  j["slug"] = r.slug;
  j["title"] = r.title;
  j["version"] = r.version;
  j["buildId"] = r.buildId;
  j["platform"] = r.platform;
  j["dir"] = r.dir;
  j["exe"] = r.exe;
  j["sizeBytes"] = r.sizeBytes;
  j["installedAt"] = r.installedAt;
  j["playtimeSeconds"] = r.playtimeSeconds;
  j["lastPlayedAt"] = r.lastPlayedAt;
  j["pendingPlaytime"] = r.pendingPlaytime;
  j["coverUrl"] = r.coverUrl ? OrderedJson(*r.coverUrl) : OrderedJson(nullptr);
  j["coverGradient"] = r.coverGradient;
  j["glyph"] = r.glyph;
  return j;
}

OrderedJson to_json(const InstalledMap& records) {
  OrderedJson j = OrderedJson::object();
  // Iterating the std::map writes the slugs in ascending byte order, so one map always gives the
  // same text.
  for (const auto& [slug, r] : records) j[slug] = to_json(r);
  return j;
}

namespace {

std::string type_error(const Json& v, const char* expected) {
  return "invalid type: " + core::describe_value(v) + ", expected " + expected;
}

// Answers nullopt both when the key is absent (out keeps its default) and when it was read; only a
// wrong type gives a message.
std::optional<std::string> read_text(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (!it->is_string()) return type_error(*it, "a string");
  out = it->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_flag(const Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (!it->is_boolean()) return type_error(*it, "a boolean");
  out = it->get<bool>();
  return std::nullopt;
}

std::optional<std::string> read_u64(const Json& obj, const char* key, std::uint64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // A non-negative JSON integer is unsigned and read directly; a signed integer equal to zero
  // reads as 0, a negative one such as -5 gives "invalid value: integer `-5`, expected u64", and a
  // float or any other type gives a type error.
  if (it->is_number_unsigned()) {
    out = it->get<std::uint64_t>();
  } else if (it->is_number_integer() && it->get<std::int64_t>() == 0) {
    out = 0;  // "-0"
  } else if (it->is_number_integer()) {
    return "invalid value: integer `" + it->dump() + "`, expected u64";
  } else {
    return type_error(*it, "u64");
  }
  return std::nullopt;
}

}  // namespace

std::expected<Settings, std::string> settings_from_json(const Json& value) {
  // A non-object, such as an array, fails before any field is read.
  if (!value.is_object()) return std::unexpected(type_error(value, "struct Settings"));
  Settings s;
  // The braced list evaluates every reader left to right before the loop looks at a result, so
  // fields after a bad one are still assigned, but only the first error in list order is answered.
  for (auto e : {read_text(value, "libraryDir", s.libraryDir), read_text(value, "lang", s.lang),
                 read_flag(value, "closeToTray", s.closeToTray), read_flag(value, "reduceMotion", s.reduceMotion),
                 read_flag(value, "autoUpdateGames", s.autoUpdateGames)})
    if (e) return std::unexpected(*e);
  return s;
}

std::expected<Installed, std::string> installed_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(type_error(value, "struct Installed"));
  Installed r;
  for (auto e :
       {read_text(value, "gameId", r.gameId), read_text(value, "slug", r.slug), read_text(value, "title", r.title),
        read_text(value, "version", r.version), read_text(value, "buildId", r.buildId),
        read_text(value, "platform", r.platform), read_text(value, "dir", r.dir), read_text(value, "exe", r.exe),
        read_u64(value, "sizeBytes", r.sizeBytes), read_u64(value, "installedAt", r.installedAt),
        read_u64(value, "playtimeSeconds", r.playtimeSeconds), read_u64(value, "lastPlayedAt", r.lastPlayedAt),
        read_u64(value, "pendingPlaytime", r.pendingPlaytime), read_text(value, "coverGradient", r.coverGradient),
        read_text(value, "glyph", r.glyph)})
    if (e) return std::unexpected(*e);
  // coverUrl is read apart from the list because null is allowed here and leaves the optional
  // empty.
  if (auto it = value.find("coverUrl"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(type_error(*it, "a string or null"));
    r.coverUrl = it->get<std::string>();
  }
  return r;
}

std::expected<InstalledMap, std::string> installed_map_from_members(const core::JsonMembers& members) {
  InstalledMap map;
  for (const auto& [key, record] : members) {
    auto r = installed_from_json(record);
    if (!r) return std::unexpected(r.error());
    // A later member with the same key overwrites the earlier record, yet the earlier one was
    // still checked and could have failed the whole map.
    map[key] = std::move(*r);
  }
  return map;
}

}  // namespace store
