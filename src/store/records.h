#pragma once
// The two record types of the store and their JSON forms.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"

namespace store {

struct Settings {
  std::string libraryDir;
  std::string lang;
  bool closeToTray = false;
  bool reduceMotion = false;
  bool autoUpdateGames = true;
  bool operator==(const Settings&) const = default;
};

struct Installed {
  std::string gameId;
  std::string slug;
  std::string title;
  std::string version;
  std::string buildId;
  std::string platform;
  std::string dir;
  std::string exe;
  std::uint64_t sizeBytes = 0;
  std::uint64_t installedAt = 0;
  std::uint64_t playtimeSeconds = 0;
  std::uint64_t lastPlayedAt = 0;
  std::uint64_t pendingPlaytime = 0;
  std::optional<std::string> coverUrl;
  std::string coverGradient;
  std::string glyph;
  bool operator==(const Installed&) const = default;
};

using InstalledMap = std::map<std::string, Installed>;  // ascending byte order of the slug

// Declared field order.
core::OrderedJson to_json(const Settings& s);
core::OrderedJson to_json(const Installed& r);
core::OrderedJson to_json(const InstalledMap& records);

// Missing keys take their defaults, unknown keys are skipped, a wrong type is an error
// with the reader's message.
std::expected<Settings, std::string> settings_from_json(const core::Json& value);
std::expected<Installed, std::string> installed_from_json(const core::Json& value);
// Every member counts, also one that a later member of the same key replaces.
std::expected<InstalledMap, std::string> installed_map_from_members(const core::JsonMembers& members);

}  // namespace store
