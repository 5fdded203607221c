#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "core/build_config.h"
#include "core/fs.h"
#include "core/os_error.h"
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

// Moves the unreadable file aside once; the file system's text when it could not be moved.
std::optional<std::string> set_aside_unreadable(const fs::path& file, bool& unreadable) {
  if (!unreadable) return std::nullopt;
  const fs::path aside = unreadable_name(file);
  if (std::rename(file.c_str(), aside.c_str()) == 0 || errno == ENOENT) {
    unreadable = false;
    return std::nullopt;
  }
  return core::os_error_text(errno);
}

std::optional<std::string> write_private(const fs::path& file, std::string_view bytes) {
  if (auto ec = write_atomic(file, bytes, k_private_file)) return core::os_error_text(*ec);
  return std::nullopt;
}

// Files an older version left readable by others become private; what is not a plain
// file of ours (a link, say) is left as it is.
void make_private(const fs::path& path, mode_t mode) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
  if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & 077) != 0) ::chmod(path.c_str(), mode);
}

}  // namespace

std::unique_ptr<Store> Store::load(fs::path data_dir, fs::path default_library) {
  std::unique_ptr<Store> store(new Store(std::move(data_dir)));
  const fs::path& dir = store->m_data_dir;

  // The cache holds the account's answers: only its owner may read them. A data folder
  // that exists keeps its bits (it may be one the user named); what is ours inside is private.
  (void)core::create_dir_all(dir / "cache", k_private_dir);
  make_private(dir / "cache", k_private_dir);
  for (const char* name : {"settings.json", "installed.json", "token"}) make_private(dir / name, k_private_file);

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

std::optional<std::string> Store::set_token(std::optional<std::string> token) {
  std::lock_guard write(m_token_write);
  const fs::path file = m_data_dir / "token";
  std::optional<std::string> error;
  if (token) {
    if ((error = write_private(file, *token))) return error;
  } else if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    error = core::os_error_text(errno);
  }
  m_token.set(std::move(token));
  return error;
}

fs::path Store::library_dir() const {
  return settings.with([](const Settings& s) { return fs::path(s.libraryDir); });
}

// Without a place for the unreadable file, keep it: the new content is not written.
std::optional<std::string> Store::write_installed(const InstalledMap& copy) {
  const fs::path file = m_data_dir / "installed.json";
  if (auto error = set_aside_unreadable(file, m_installed_unreadable)) return error;
  return write_private(file, core::to_pretty(to_json(copy)));
}

std::optional<std::string> Store::write_settings(const Settings& copy) {
  const fs::path file = m_data_dir / "settings.json";
  if (auto error = set_aside_unreadable(file, m_settings_unreadable)) return error;
  return write_private(file, core::to_pretty(to_json(copy)));
}

// Writes what memory holds and leaves memory alone: a change made beside the save, through
// the field's own lock, must not be replaced by the copy this save took.
std::optional<std::string> Store::save_installed() {
  std::lock_guard serialised(m_installed_write);
  return write_installed(installed.get());
}

std::optional<std::string> Store::save_settings() {
  std::lock_guard serialised(m_settings_write);
  return write_settings(settings.get());
}

}  // namespace store
