/*
 * Registers the commands that run inline and answer at once: the running games, platform facts,
 * quitting, disk usage, pausing and cancelling installs, the installed list with paused downloads,
 * and opening a folder. Most of them reach the store through with_store, which answers the
 * missing-store error itself. Results go out as compact JSON through answer. Disk usage also
 * refreshes the stored size of each installed record. The paused list is read straight from the
 * file names in the downloads folder.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "api/api_base.h"
#include "app/dispatcher.h"
#include "core/build_config.h"
#include "core/text.h"
#include "install/dir_size.h"
#include "install/jobs.h"
#include "install/library_layout.h"
#include "install/progress.h"

namespace app {

namespace fs = std::filesystem;
using core::Json;

namespace {

Json running_list(play::Running& running) {
  // Only the slugs, the keys of the running map, are listed, and they are read under its lock.
  return running.map.with([](const auto& map) {
    Json slugs = Json::array();
    for (const auto& [slug, start] : map) slugs.push_back(slug);
    return slugs;
  });
}

Json platform_info() {
  return Json{{"apiBase", api::api_base()}, {"platform", "LINUX"}, {"version", core::build::k_version}};
}

// The folder whose file system is measured: the library, or its parent until it exists.
fs::path measured_folder(const fs::path& library) {
  struct stat st;
  // An existing library is measured itself; a missing one is replaced by its parent, so free space
  // can be shown before the folder is created.
  if (::stat(library.c_str(), &st) == 0) return library;
  // "…/games/" is the folder "…/games": its parent is the one above, not "…/games".
  std::string text = library.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // For "/home/u/games/", the slash is stripped to "/home/u/games", whose parent is "/home/u". If
  // that parent is missing too, statvfs fails below and the sizes read as 0.
  fs::path parent = fs::path(text).parent_path();
  // A bare name such as "games" has an empty parent, so the library itself is used.
  return parent.empty() ? library : parent;
}

std::uint64_t free_bytes(const fs::path& folder) {
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return 0;
  // f_bavail counts the blocks free to an unprivileged user, in units of f_frsize; a failed
  // statvfs reads as 0 bytes free.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::uint64_t disk_bytes(const fs::path& folder) {
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
}

Json disk_usage(store::Store& store) {
  const fs::path library = store.library_dir();
  Json games = Json::array();
  std::uint64_t games_bytes = 0;
  // The lock stays held over the walk so that no record changes between its count and
  // its refresh.
  store.update_installed([&](store::InstalledMap& map) {
    bool any = false;
    for (auto& [slug, record] : map) {
      // Sizes are measured from disk on every call. The lambda returns true to update_installed
      // only when some stored size changed.
      std::uint64_t size = install::dir_size(fs::path(record.dir));
      if (size != record.sizeBytes) {
        record.sizeBytes = size;
        any = true;
      }
      games.push_back(Json{{"dir", record.dir}, {"sizeBytes", size}, {"slug", record.slug}, {"title", record.title}});
      games_bytes += size;
    }
    return any;
  });

  const fs::path measured = measured_folder(library);
  // Disk and free bytes come from the measured folder, which may be the library's parent, while
  // the downloads size comes from the library's own downloads folder.
  return Json{
      {"diskBytes", disk_bytes(measured)}, {"downloadsBytes", install::dir_size(install::downloads_dir(library))},
      {"freeBytes", free_bytes(measured)}, {"games", std::move(games)},
      {"gamesBytes", games_bytes},         {"libraryDir", core::utf8_lossy(library.native())}};
}

void install_cancel(App& app, install::Jobs& jobs, store::Store& store, const std::string& slug) {
  // A running job removes its own partial file and reports its own end.
  if (install::request_stop(jobs, slug, install::JobState::CancelRequested)) return;
  // With no job running, the partial file is removed here and the cancelled event is sent in its
  // place. Without a host only the removal happens.
  install::remove_unfinished(store.library_dir(), slug);
  if (app.host) install::send_install_progress(*app.host, {slug, install::Phase::cancelled, 0, 0, 0, ""});
}

Json paused_downloads(const fs::path& downloads) {
  Json paused = Json::array();
  DIR* dir = ::opendir(downloads.c_str());
  if (!dir) return paused;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    const std::string name = core::utf8_lossy(raw);
    // Entries that partial_file_slug does not recognise are skipped.
    auto slug = install::partial_file_slug(name);
    if (!slug) continue;
    struct stat st;
    std::uint64_t received = 0;
    // AT_SYMLINK_NOFOLLOW reports a link's own size; a failed stat leaves received at 0.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      received = static_cast<std::uint64_t>(st.st_size);
    // "{slug}-{buildId}.part": the page matches the build against the game's page for its size.
    std::string build =
        name.substr(slug->size() + 1, name.size() - slug->size() - 1 - std::string_view(".part").size());
    // The build is the text between the slug's dash and ".part". For "doom-42.part" with slug
    // "doom", that is substr(5, 12 - 4 - 1 - 5 = 2), which gives "42".
    paused.push_back(Json{{"buildId", std::move(build)}, {"received", received}, {"slug", *slug}});
  }
  ::closedir(dir);
  return paused;
}

Json installed_list(store::Store& store) {
  // The records are copied into a local map, so they are turned into JSON from a snapshot.
  store::InstalledMap records = store.installed.get();
  Json installed = Json::array();
  for (const auto& [slug, record] : records) installed.push_back(Json(store::to_json(record)));
  return Json{{"installed", std::move(installed)},
              {"paused", paused_downloads(install::downloads_dir(store.library_dir()))}};
}

std::expected<Json, std::string> open_folder(App& app, store::Store& store, const std::optional<std::string>& slug) {
  fs::path path;
  if (slug) {
    // Only the folder text is copied out of the map; an unknown slug gives nullopt and the answer
    // "Not installed".
    auto dir = store.installed.with([&](const store::InstalledMap& map) -> std::optional<std::string> {
      auto it = map.find(*slug);
      if (it == map.end()) return std::nullopt;
      return it->second.dir;
    });
    if (!dir) return std::unexpected("Not installed");
    path = *dir;
  } else {
    path = store.library_dir();
  }
  // The host is checked after the path is resolved, so an unknown slug reports "Not installed"
  // even without a shell.
  if (!app.host) return std::unexpected("no window shell to open the folder");
  auto opened = app.host->open_path(path);
  if (!opened) return std::unexpected(opened.error());
  return nullptr;
}

void answer(Reply& reply, Json value) { respond_result(reply, std::expected<Json, std::string>(std::move(value))); }

// Runs the body with the store, or answers why there is none.
template <class Body>
void with_store(App& app, Invocation& inv, Body body) {
  Decoder d(inv);
  auto store = d.store(app);
  if (!store) return inv.reply->err(store.error());
  // The same Decoder goes to the body, which reads its own arguments from the invocation.
  body(**store, d);
}

}  // namespace

void register_inline_commands(CommandTable& table) {
  table.add("running", Runs::inline_, [](App& app, Invocation& inv) { answer(*inv.reply, running_list(app.running)); });
  table.add("platform", Runs::inline_, [](App&, Invocation& inv) { answer(*inv.reply, platform_info()); });
  table.add("app_quit", Runs::inline_, [](App& app, Invocation& inv) {
    // Without a host nothing is asked to quit, yet the answer is still null.
    if (app.host) app.host->request_exit(0);
    answer(*inv.reply, Json(nullptr));
  });
  table.add("disk_usage", Runs::inline_, [](App& app, Invocation& inv) {
    with_store(app, inv, [&](store::Store& store, const Decoder&) { answer(*inv.reply, disk_usage(store)); });
  });
  table.add("install_pause", Runs::inline_, [](App& app, Invocation& inv) {
    auto slug = Decoder(inv).text("slug");
    if (!slug) return inv.reply->err(slug.error());
    // The result of request_stop is not used, so pausing a slug with no job still answers null.
    install::request_stop(app.jobs, *slug, install::JobState::PauseRequested);
    answer(*inv.reply, Json(nullptr));
  });
  table.add("install_cancel", Runs::inline_, [](App& app, Invocation& inv) {
    with_store(app, inv, [&](store::Store& store, const Decoder& d) {
      auto slug = d.text("slug");
      if (!slug) return inv.reply->err(slug.error());
      install_cancel(app, app.jobs, store, *slug);
      answer(*inv.reply, Json(nullptr));
    });
  });
  table.add("installed_list", Runs::inline_, [](App& app, Invocation& inv) {
    with_store(app, inv, [&](store::Store& store, const Decoder&) { answer(*inv.reply, installed_list(store)); });
  });
  table.add("open_folder", Runs::inline_, [](App& app, Invocation& inv) {
    with_store(app, inv, [&](store::Store& store, const Decoder& d) {
      auto slug = d.optional_text("slug");
      if (!slug) return inv.reply->err(slug.error());
      respond_result(*inv.reply, open_folder(app, store, *slug));
    });
  });
}

}  // namespace app
