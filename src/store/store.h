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
  // File first, memory second; one call finishes both before the next starts. A token
  // that cannot be written is not kept either: the file system's text is answered. A
  // token that cannot be removed is forgotten all the same (signed out for this run).
  std::optional<std::string> set_token(std::optional<std::string> token);

  std::filesystem::path library_dir() const;

  // The one way a change reaches a file: under the file's write serialisation, then the
  // field's lock, the change and a copy; the copy is written once that lock is released.
  // A change that answers false changed nothing: nothing is written. The call answers
  // what the change answered. A failed write leaves the change in memory, for the next
  // save to write (play time booked, a record refreshed or dropped).
  template <class F>
  auto update_installed(F&& change);
  // Under the same serialisation, the change is made to a copy, which is written and only
  // then takes the field's place: a change that cannot be saved is not kept, and the file
  // system's text is answered.
  template <class F>
  std::optional<std::string> commit_installed(F&& change);
  template <class F>
  std::optional<std::string> update_settings(F&& change);

  std::optional<std::string> save_installed();
  std::optional<std::string> save_settings();

  core::Guarded<Settings> settings;
  core::Guarded<InstalledMap> installed;

 private:
  explicit Store(std::filesystem::path data_dir) : m_data_dir(std::move(data_dir)) {}
  std::optional<std::string> write_installed(const InstalledMap& copy);
  std::optional<std::string> write_settings(const Settings& copy);

  template <class T, class F, class W>
  static auto update(std::mutex& write, core::Guarded<T>& field, F& change, W write_copy);
  template <class T, class F, class W>
  static std::optional<std::string> commit(std::mutex& write, core::Guarded<T>& field, F& change, W write_copy);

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
std::optional<std::string> Store::commit_installed(F&& change) {
  return commit(m_installed_write, installed, change,
                [this](const InstalledMap& copy) { return write_installed(copy); });
}

template <class F>
std::optional<std::string> Store::update_settings(F&& change) {
  return commit(m_settings_write, settings, change, [this](const Settings& copy) { return write_settings(copy); });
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

template <class T, class F, class W>
std::optional<std::string> Store::commit(std::mutex& write, core::Guarded<T>& field, F& change, W write_copy) {
  std::lock_guard serialised(write);
  T copy = field.get();
  change(copy);
  if (auto error = write_copy(copy)) return error;
  field.set(std::move(copy));
  return std::nullopt;
}

}  // namespace store
