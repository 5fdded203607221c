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
  void write_installed(const InstalledMap& copy);
  void write_settings(const Settings& copy);

  template <class T, class F, class W>
  static auto update(std::mutex& write, core::Guarded<T>& field, F& change, W write_copy);

  std::filesystem::path m_data_dir;
  core::Guarded<std::optional<std::string>> m_token;

  // Per-file write serialisation, always taken before a field lock.
  std::mutex m_settings_write;
  std::mutex m_installed_write;
  std::mutex m_token_write;

  // installed.json or settings.json existed but could not be used: it is moved aside
  // before the first save replaces it, so one bad byte never costs the user their records.
  bool m_installed_unreadable = false;
  bool m_settings_unreadable = false;
};

template <class F>
auto Store::update_installed(F&& change) {
  return update(m_installed_write, installed, change, [this](const InstalledMap& copy) { write_installed(copy); });
}

template <class F>
auto Store::update_settings(F&& change) {
  return update(m_settings_write, settings, change, [this](const Settings& copy) { write_settings(copy); });
}

template <class T, class F, class W>
auto Store::update(std::mutex& write, core::Guarded<T>& field, F& change, W write_copy) {
  std::lock_guard serialised(write);
  std::optional<T> copy;
  if constexpr (std::is_void_v<std::invoke_result_t<F&, T&>>) {
    field.with([&](T& value) {
      change(value);
      copy = value;
    });
    write_copy(*copy);
  } else {
    bool changed = field.with([&](T& value) {
      bool c = change(value);
      if (c) copy = value;
      return c;
    });
    if (copy) write_copy(*copy);
    return changed;
  }
}

}  // namespace store
