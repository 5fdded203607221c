#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "core/build_config.h"
#include "core/text.h"
#include "store/write_atomic.h"

namespace store {

namespace fs = std::filesystem;

namespace {

enum class ReadOutcome { ok, missing, unreadable };

ReadOutcome read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return ReadOutcome::unreadable;
  out = std::move(ss).str();
  return ReadOutcome::ok;
}

// The defaults when the file is missing or cannot be used; `unusable` tells the two apart.
Settings load_settings(const fs::path& file, bool& unusable) {
  std::string bytes;
  switch (read_file(file, bytes)) {
    case ReadOutcome::missing: return {};
    case ReadOutcome::unreadable: unusable = true; return {};
    case ReadOutcome::ok: break;
  }
  auto parsed = core::parse_strict(bytes);
  auto s = parsed ? settings_from_json(*parsed) : std::unexpected(parsed.error());
  if (s) return *s;
  unusable = true;
  return {};
}

// Name under which an unreadable file is kept: "installed.json.unreadable", then
// ".unreadable-2", "-3", … so that an older one is never replaced.
fs::path unreadable_name(const fs::path& file) {
  const std::string base = file.native() + ".unreadable";
  fs::path candidate = base;
  std::error_code ec;
  for (int n = 2; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n)
    candidate = base + "-" + std::to_string(n);
  return candidate;
}

// Moves the unreadable file aside once; false when it could not be moved.
bool set_aside_unreadable(const fs::path& file, bool& unreadable) {
  if (!unreadable) return true;
  const fs::path aside = unreadable_name(file);
  if (std::rename(file.c_str(), aside.c_str()) == 0 || errno == ENOENT) {
    unreadable = false;
    return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Store> Store::load(fs::path data_dir, fs::path default_library) {
  std::unique_ptr<Store> store(new Store(std::move(data_dir)));
  const fs::path& dir = store->m_data_dir;

  std::error_code ec;
  fs::create_directories(dir / "cache", ec);

  Settings s = load_settings(dir / "settings.json", store->m_settings_unreadable);
  // A folder text with a NUL names no folder (the system would cut it there): like none.
  if (s.libraryDir.empty() || s.libraryDir.find('\0') != std::string::npos)
    s.libraryDir = core::utf8_lossy(default_library.native());
  store->settings.set(std::move(s));

  std::string bytes;
  switch (read_file(dir / "installed.json", bytes)) {
    case ReadOutcome::missing: break;
    case ReadOutcome::unreadable: store->m_installed_unreadable = true; break;
    case ReadOutcome::ok: {
      auto parsed = core::parse_strict_members(bytes);
      auto map = parsed ? installed_map_from_members(*parsed) : std::unexpected(parsed.error());
      if (map)
        store->installed.set(std::move(*map));
      else
        store->m_installed_unreadable = true;
      break;
    }
  }

  std::string token_bytes;
  if (read_file(dir / "token", token_bytes) == ReadOutcome::ok && core::is_valid_utf8(token_bytes)) {
    std::string_view t = core::trim_unicode(token_bytes);
    if (t.size() >= 4 && t.substr(0, 4) == core::build::k_token_prefix) store->m_token.set(std::string(t));
  }
  return store;
}

std::optional<std::string> Store::token() const { return m_token.get(); }

void Store::set_token(std::optional<std::string> token) {
  std::lock_guard write(m_token_write);
  const fs::path file = m_data_dir / "token";
  if (token) {
    write_atomic(file, *token, 0600);
    ::chmod(file.c_str(), 0600);
  } else {
    std::error_code ec;
    fs::remove(file, ec);
  }
  m_token.set(std::move(token));
}

fs::path Store::library_dir() const {
  return settings.with([](const Settings& s) { return fs::path(s.libraryDir); });
}

// Without a place for the unreadable file, keep it; the values stay in memory.
void Store::write_installed(const InstalledMap& copy) {
  const fs::path file = m_data_dir / "installed.json";
  if (set_aside_unreadable(file, m_installed_unreadable)) write_atomic(file, core::to_pretty(to_json(copy)), 0666);
}

void Store::write_settings(const Settings& copy) {
  const fs::path file = m_data_dir / "settings.json";
  if (set_aside_unreadable(file, m_settings_unreadable)) write_atomic(file, core::to_pretty(to_json(copy)), 0666);
}

void Store::save_installed() {
  update_installed([](InstalledMap&) {});
}

void Store::save_settings() {
  update_settings([](Settings&) {});
}

}  // namespace store
