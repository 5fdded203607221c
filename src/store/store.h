#pragma once
// The one store of the process: settings, installed records and the sign-in token,
// each behind its own lock, with their files in the data folder. Memory is
// authoritative; the files are its copy for the next start.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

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

  // The one way a change reaches a file: under the file's write serialisation, then the
  // field's lock, the change and a copy; the copy is written once that lock is released.
  // A change that answers false changed nothing: nothing is written. The call answers
  // what the change answered.
  template <class F>
  auto update_installed(F&& change);
  template <class F>
  auto update_settings(F&& change);

  void save_installed();
  void save_settings();

  core::Guarded<Settings> settings;
  core::Guarded<InstalledMap> installed;

 private:
  explicit Store(std::filesystem::path data_dir) : m_data_dir(std::move(data_dir)) {}
  bool set_aside_unreadable_installed();
  void write_installed(const InstalledMap& copy);
  void write_settings(const Settings& copy);

  template <class T, class F>
  static auto apply_and_copy(core::Guarded<T>& field, F& change, std::optional<T>& copy);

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

template <class T, class F>
auto Store::apply_and_copy(core::Guarded<T>& field, F& change, std::optional<T>& copy) {
  return field.with([&](T& value) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, T&>>) {
      change(value);
      copy = value;
    } else {
      bool changed = change(value);
      if (changed) copy = value;
      return changed;
    }
  });
}

template <class F>
auto Store::update_installed(F&& change) {
  std::lock_guard write(m_installed_write);
  std::optional<InstalledMap> copy;
  if constexpr (std::is_void_v<std::invoke_result_t<F&, InstalledMap&>>) {
    apply_and_copy(installed, change, copy);
    write_installed(*copy);
  } else {
    bool changed = apply_and_copy(installed, change, copy);
    if (copy) write_installed(*copy);
    return changed;
  }
}

template <class F>
auto Store::update_settings(F&& change) {
  std::lock_guard write(m_settings_write);
  std::optional<Settings> copy;
  if constexpr (std::is_void_v<std::invoke_result_t<F&, Settings&>>) {
    apply_and_copy(settings, change, copy);
    write_settings(*copy);
  } else {
    bool changed = apply_and_copy(settings, change, copy);
    if (copy) write_settings(*copy);
    return changed;
  }
}

// Name under which an unreadable installed.json is kept: "installed.json.unreadable",
// then ".unreadable-2", "-3", … so that an older one is never replaced.
std::filesystem::path unreadable_installed_name(const std::filesystem::path& data_dir);

}  // namespace store
