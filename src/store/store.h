#pragma once
// The one store of the process: settings, installed records and the sign-in token,
// each behind its own lock, with their files in the data folder. Memory is
// authoritative; the files are its copy for the next start.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "store/records.h"

namespace store {

class Store {
 public:
  // Never fails: a file that cannot be read or parsed counts as absent. Creates the
  // folder "cache" (and so the data folder) and writes no file.
  static std::unique_ptr<Store> load(std::filesystem::path data_dir, std::filesystem::path default_library);

  const std::filesystem::path& data_dir() const { return m_data_dir; }

  std::optional<std::string> token() const;
  // File first, memory second; one call finishes both before the next starts.
  void set_token(std::optional<std::string> token);

  std::filesystem::path library_dir() const;

  void save_installed();
  void save_settings();

  core::Guarded<Settings> settings;
  core::Guarded<InstalledMap> installed;

 private:
  explicit Store(std::filesystem::path data_dir) : m_data_dir(std::move(data_dir)) {}
  bool set_aside_unreadable_installed();

  std::filesystem::path m_data_dir;
  core::Guarded<std::optional<std::string>> m_token;

  // Per-file write serialisation, always taken before a field lock.
  std::mutex m_settings_write;
  std::mutex m_installed_write;
  std::mutex m_token_write;

  // installed.json existed but could not be used: it is moved aside before the first
  // save replaces it, so one bad byte never costs the user their records.
  bool m_installed_unreadable = false;
};

// Name under which an unreadable installed.json is kept: "installed.json.unreadable",
// then ".unreadable-2", "-3", … so that an older one is never replaced.
std::filesystem::path unreadable_installed_name(const std::filesystem::path& data_dir);

}  // namespace store
