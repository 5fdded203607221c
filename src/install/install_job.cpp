#include "install/install_job.h"

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/api_request.h"
#include "core/fs.h"
#include "core/os_error.h"
#include "core/text.h"
#include "core/time.h"
#include "install/dir_size.h"
#include "install/download_build.h"
#include "install/extract_archive.h"
#include "install/find_executable.h"
#include "install/game_folder.h"
#include "install/leftovers.h"
#include "install/library_layout.h"
#include "install/manifest.h"
#include "install/progress.h"
#include "install/remove_tree.h"
#include "install/sha256_file.h"
#include "install/shipped_files.h"
#include "install/swap.h"
#include "runtime/task_runtime.h"

namespace install {

namespace fs = std::filesystem;

namespace {

using Failure = std::unexpected<std::string>;

// Runs `fn` on the blocking pool and waits; a failure of the task itself is its text.
template <class F>
auto on_blocking_pool(F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  try {
    return runtime::global().spawn_blocking(std::move(fn)).get();
  } catch (const std::exception& ex) {
    return R(std::unexpect, ex.what());
  } catch (...) {
    return R(std::unexpect, "background task failed");
  }
}

std::uint64_t size_of(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::expected<Manifest, std::string> fetch_manifest(store::Store& store, const std::string& slug) {
  std::string path = "/api/launcher/games/" + slug + "/manifest?platform=" + k_platform;
  api::ApiReply reply = api::api_request("GET", path, std::nullopt, store);
  if (reply.offline) return Failure("You’re offline – connect to the internet to install games.");
  if (reply.status != 200) {
    if (reply.data.is_object()) {
      auto it = reply.data.find("error");
      if (it != reply.data.end() && it->is_string()) return Failure(it->get<std::string>());
    }
    return Failure("Could not get the download");
  }
  return read_manifest(reply.data);
}

// The name goes at once; freeing the blocks and cached pages of a large file takes a
// noticeable while, so the last close, which does it, runs off the job's path.
void delete_installed_part(const fs::path& part) {
  int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  ::unlink(part.c_str());
  if (fd >= 0) runtime::global().spawn_blocking([fd] { ::close(fd); });
}

store::Installed new_record(const std::string& slug, const Manifest& m, const fs::path& final_dir, std::string exe,
                            const core::Json& meta) {
  store::Installed r;
  r.gameId = m.gameId;
  r.slug = slug;
  r.title = m.title;
  r.version = m.version;
  r.buildId = m.buildId;
  r.platform = k_platform;
  r.dir = core::utf8_lossy(final_dir.native());
  r.exe = std::move(exe);
  r.sizeBytes = dir_size(final_dir);
  r.installedAt = core::now_secs();
  if (meta.is_object()) {
    auto it = meta.find("coverUrl");
    if (it != meta.end() && it->is_string()) r.coverUrl = it->get<std::string>();
  }
  r.coverGradient = json_string_field(meta, "coverGradient");
  r.glyph = json_string_field(meta, "glyph");
  return r;
}

// True when the slug's record names `final_dir`.
bool records_folder(store::Store& store, const std::string& slug, const fs::path& final_dir) {
  auto dir = store.installed.with([&](const store::InstalledMap& map) -> std::optional<std::string> {
    auto it = map.find(slug);
    if (it == map.end()) return std::nullopt;
    return it->second.dir;
  });
  return dir && same_folder(record_folder(*dir), final_dir);
}

std::string foreign_folder_text(const fs::path& final_dir) {
  return "“" + core::utf8_lossy(final_dir.native()) +
         "” already exists and was not installed by Parlune. Move or rename it, then install again.";
}

// The refusal for something at `final_dir` that the launcher did not put there: neither
// marked nor the slug's recorded folder. Replacing it could cost the user their files.
std::optional<std::string> foreign_folder(store::Store& store, const std::string& slug, const fs::path& final_dir) {
  struct stat st;
  if (::lstat(final_dir.c_str(), &st) != 0 || holds_marker(final_dir) || records_folder(store, slug, final_dir))
    return std::nullopt;
  return foreign_folder_text(final_dir);
}

// Removes the copy that an earlier record named, when it is another folder than the new
// one and the launcher's own, and holds neither the new folder nor the library. What the
// game wrote into it moves to the new one first; when that cannot be done whole, the copy
// stays.
void remove_previous_copy(const fs::path& previous, const fs::path& final_dir, const fs::path& library) {
  if (same_folder(previous, final_dir) || !is_launchers_folder(previous, library)) return;
  std::error_code ec;
  const fs::path real_previous = fs::weakly_canonical(previous, ec);
  const fs::path real_final = ec ? fs::path() : fs::weakly_canonical(final_dir, ec);
  if (ec || lies_below(final_dir, previous) || lies_below(real_final, real_previous)) return;
  if (carry_unshipped(previous, final_dir)) (void)remove_game_folder(previous);
}

}  // namespace

std::expected<store::Installed, JobError> install_job(core::Host& host, store::Store& store, const std::string& slug,
                                                      const core::Json& meta, const std::shared_ptr<JobCtl>& ctl) {
  if (auto refusal = slug_refusal(slug)) return Failure(*refusal);
  if (ctl->previous) {
    ctl->previous->wait_ended();
    ctl->previous.reset();
  }
  auto manifest = fetch_manifest(store, slug);
  if (!manifest) return Failure(manifest.error());
  const Manifest& m = *manifest;
  if (auto refusal = build_id_refusal(m.buildId)) return Failure(*refusal);

  const fs::path library = store.library_dir();
  const fs::path downloads = downloads_dir(library);
  if (auto ec = core::create_dir_all(downloads))
    return Failure("Library folder is not writable: " + core::os_error_text(ec));
  const fs::path part = partial_file(library, slug, m.buildId);
  remove_partial_files(downloads, slug, part);
  const fs::path final_dir = game_dir(library, slug);
  // An update cut short between its two renames left the recorded build aside: it comes
  // back. Any other set-aside folder is a leftover, emptied first of what the game wrote
  // into it when it is an update's old build.
  {
    const bool recorded = records_folder(store, slug, final_dir);
    const fs::path carry_into = recorded && path_exists(final_dir) ? final_dir : fs::path();
    std::vector<Leftover> leftovers;
    for (auto& folder : recorded ? put_back_set_aside(final_dir) : set_aside_folders(final_dir))
      leftovers.push_back({std::move(folder), carry_into});
    remove_leftovers(leftovers);
  }

  std::uint64_t received = size_of(part);
  if (m.sizeBytes > 0 && received > m.sizeBytes) {
    ::unlink(part.c_str());
    received = 0;
  }
  std::optional<std::string> hashed;
  if (m.sizeBytes == 0 || received != m.sizeBytes) {
    auto downloaded = download_build(host, slug, m.url, part, received, m.sizeBytes, *ctl);
    if (!downloaded) return std::unexpected(downloaded.error());
    if (!downloaded->empty()) hashed = std::move(*downloaded);
  }

  send_install_progress(host, {slug, Phase::verifying, received, m.sizeBytes, 0, ""});
  // A part that was already whole has not been read yet.
  auto digest = hashed ? std::expected<std::string, std::string>(std::move(*hashed))
                       : on_blocking_pool([&part] { return sha256_file(part); });
  if (!digest) return Failure(digest.error());
  if (!m.sha256.empty() && *digest != m.sha256) {
    ::unlink(part.c_str());
    return Failure("Download was corrupted (SHA-256 mismatch) – please try again.");
  }

  if (auto refusal = foreign_folder(store, slug, final_dir)) return Failure(*refusal);
  send_install_progress(host, {slug, Phase::extracting, received, m.sizeBytes, 0, ""});
  const fs::path staging = staging_dir(library, slug);
  auto extracted = on_blocking_pool([&] {
    auto done = extract_archive(part, staging, m.archive, m.fileName);
    if (done) write_shipped_list(staging);
    return done;
  });
  if (!extracted) return Failure(extracted.error());

  // The check above may be old news: what stands there now is judged once it is aside.
  const bool recorded = records_folder(store, slug, final_dir);
  auto swapped = swap_into_place(staging, final_dir, [&](const fs::path& aside) -> std::optional<std::string> {
    if (recorded || holds_marker(aside)) return std::nullopt;
    return foreign_folder_text(final_dir);
  });
  if (!swapped) {
    (void)remove_tree(staging);
    return Failure(swapped.error());
  }
  delete_installed_part(part);

  std::string exe = exe_relative_path(find_executable(final_dir, m.launch, slug), final_dir).value_or("");
  if (!exe.empty()) {
    fs::path exe_path = final_dir / exe;
    struct stat st;
    if (::stat(exe_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(exe_path.c_str(), 0755);
  }
  // Saves and settings that the game keeps beside itself outlive the build; only after the
  // executable is picked, so that nothing of the user's is taken for it.
  if (*swapped) carry_unshipped(**swapped, final_dir);

  store::Installed record = new_record(slug, m, final_dir, std::move(exe), meta);
  std::optional<fs::path> previous_dir;
  auto unsaved = store.commit_installed([&](store::InstalledMap& map) {
    if (auto it = map.find(slug); it != map.end()) {
      previous_dir = record_folder(it->second.dir);
      record.playtimeSeconds = it->second.playtimeSeconds;
      record.lastPlayedAt = it->second.lastPlayedAt;
      record.pendingPlaytime = it->second.pendingPlaytime;
    }
    map.insert_or_assign(slug, record);
  });
  // A game the next start would not know; the old build, if any, stays set aside.
  if (unsaved) return Failure(std::string(k_unsaved_record) + *unsaved);
  // Only now: until the new record is saved, the old one must still find its build.
  if (*swapped) (void)remove_game_folder(**swapped);
  // Installed under an earlier library folder: that copy is no one's any more.
  if (previous_dir) remove_previous_copy(*previous_dir, final_dir, library);

  send_install_progress(host, {slug, Phase::done, received, m.sizeBytes, 0, ""});
  return record;
}

}  // namespace install
