/*
 * Works out the data and library folders from the environment and the account entry, and takes the
 * data folder's lock. At start-up it loads the store, clears install leftovers, builds the tray
 * and starts the play-time report. read_folder_env feeds resolve_data_dir and default_library_dir.
 * fatal and own_data_folder end the process when the data folder cannot be used.
 */
#include "app/setup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/build_config.h"
#include "core/text.h"
#include "install/leftovers.h"
#include "play/playtime.h"
#include "runtime/task_runtime.h"
#include "shell/shell.h"
#include "store/data_lock.h"

namespace app {

namespace {

std::optional<std::string> env_raw(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> account_home() {
  // sysconf gives -1 when the system sets no limit; the buffer then falls back to 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A failed lookup, a missing entry and a null home folder all give nullopt, so callers fall back
  // further.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<std::filesystem::path> home_folder(const FolderEnv& env) {
  // An empty HOME is skipped in favour of the account's home: HOME="" with account home /home/u
  // gives /home/u.
  if (env.home && !env.home->empty()) return std::filesystem::path(*env.home);
  if (env.account_home && !env.account_home->empty()) return std::filesystem::path(*env.account_home);
  return std::nullopt;
}

}  // namespace

FolderEnv read_folder_env() {
  return {core::env_utf8("PARLUNE_DATA_DIR"), core::env_utf8("PARLUNE_LIBRARY_DIR"), env_raw("XDG_DATA_HOME"),
          env_raw("HOME"), account_home()};
}

std::expected<std::filesystem::path, std::string> resolve_data_dir(const FolderEnv& env) {
  // An explicit data folder is taken as given, with no check that it is absolute.
  if (env.data_dir) return std::filesystem::path(*env.data_dir);
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored. With HOME=/home/u this gives /home/u/.local/share joined
  // with the build identifier.
  if (env.xdg_data_home && std::filesystem::path(*env.xdg_data_home).is_absolute()) {
    base = *env.xdg_data_home;
  } else if (auto home = home_folder(env)) {
    base = *home / ".local" / "share";
  } else {
    return std::unexpected("unknown path");
  }
  return base / core::build::k_identifier;
}

std::filesystem::path default_library_dir(const FolderEnv& env, const std::filesystem::path& data_dir) {
  if (env.library_dir) return std::filesystem::path(*env.library_dir);
  auto home = home_folder(env);
  return (home ? *home : data_dir) / "Parlune Games";
}

void fatal(const std::string& message) {
  // stdout is flushed by hand because _Exit skips the stdio flushing that exit would do.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

namespace {
std::filesystem::path data_dir_or_fatal(const FolderEnv& env) {
  auto data_dir = resolve_data_dir(env);
  if (!data_dir) fatal("app data dir: " + data_dir.error());
  return *data_dir;
}
}  // namespace

core::UniqueFd own_data_folder(std::chrono::milliseconds bound) {
  // An unresolvable data folder ends the process in fatal before any lock is tried.
  auto lock = store::lock_data_folder(data_dir_or_fatal(read_folder_env()), bound);
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().c_str());
    std::fflush(stderr);
    // The refusal is shown to the user through the shell as well as written to stderr.
    shell::show_start_message("Parlune", lock.error());
    std::_Exit(1);
  }
  // Non-empty unprotected text is only a warning; the lock is still returned.
  if (!lock->unprotected.empty()) std::fprintf(stderr, "parlune: %s\n", lock->unprotected.c_str());
  return std::move(lock->fd);
}

std::expected<void, std::string> setup(App& app, shell::Shell& shell) {
  FolderEnv env = read_folder_env();
  auto data_dir = data_dir_or_fatal(env);
  auto library = default_library_dir(env, data_dir);

  std::shared_ptr<store::Store> store(store::Store::load(data_dir, library));
  // Leftovers are cleared before the store is published in app.store.
  install::clear_leftovers_at_start(*store);
  app.store.set(store);

  auto menu = shell.create_menu({{"show", "Show Parlune", true}, {"quit", "Quit", true}});
  // A failing menu aborts setup with its error, whereas a failing tray is ignored.
  if (!menu) return std::unexpected(menu.error());
  // Without an indicator library or a tray host the program goes on without the icon.
  (void)shell.add_tray({"main", "Parlune", *menu, false, true});

  play::playtime_report_task(*store, app.awaited);
  return {};
}

}  // namespace app
