/*
 * Drives a self-update in three steps that must come in order: check fetches the release document
 * and stores a newer release in m_pending, download fetches its package into a 0600 file beside
 * the program and verifies it into m_downloaded, and install verifies that file again, makes it
 * executable and renames it over the program. m_mutex guards only those two fields and is never
 * held across network or file work, while m_busy, through BusyGuard, lets one download or install
 * run at a time. A failing step deletes the package file it holds.
 */
#include "updater/updater.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/build_config.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "updater/minisign.h"
#include "updater/restart.h"

namespace updater {
namespace {

// Held for one download or install; a second caller is refused rather than queued.
class BusyGuard {
 public:
  // exchange returns the previous value, so only the caller that turned the flag from false to
  // true owns it; a refused guard's destructor leaves the owner's flag set.
  explicit BusyGuard(std::atomic<bool>& flag) : m_flag(flag), m_owned(!flag.exchange(true)) {}
  ~BusyGuard() {
    if (m_owned) m_flag.store(false);
  }
  bool owned() const { return m_owned; }

 private:
  std::atomic<bool>& m_flag;
  bool m_owned;
};

constexpr const char* k_busy = "an update is already being downloaded or installed";

// Downloads of a run that ended before installing them (a crash, a restart after
// "download" alone) would otherwise pile up beside the program.
void remove_stale_downloads(const std::filesystem::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    // is_regular_file follows links, so the symlink test keeps a link to a regular file from being
    // unlinked; only names with the update prefix are touched.
    if (it->path().filename().string().starts_with(prefix) && it->is_regular_file(ec) && !it->is_symlink(ec))
      ::unlink(it->path().c_str());
  }
}

void fsync_dir(const std::filesystem::path& dir) {
  core::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A directory that cannot be opened is skipped; the fsync makes the preceding rename durable.
  if (fd) ::fsync(fd.get());
}

std::expected<void, std::string> signed_for(const Signature& sig, const Release& release, std::string_view target) {
  const std::string comment = signed_release_comment(release.version_text, target);
  if (sig.trusted_comment != comment)
    return std::unexpected("signature refused: the trusted comment does not read “" + comment + "”");
  return {};
}

// The package behind `fd` is the one the key signed, for this release and this target.
std::expected<void, std::string> verify_release(const PublicKey& key, const Signature& sig, int fd,
                                                const Release& release, std::string_view target) {
  // The cryptographic check comes first, so the trusted comment is compared only once it is known
  // to be authentic.
  if (auto ok = verify_fd(key, sig, fd); !ok) return ok;
  return signed_for(sig, release, target);
}

}  // namespace

std::filesystem::path running_program() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the string is built from n; a failure gives an empty path,
  // which download refuses.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  // Once the file has been replaced the link names the old, unlinked one.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

Settings Settings::from_build() {
  Settings s;
  s.endpoint = core::build::k_update_endpoint;
  s.pubkey_base64 = core::build::k_updater_pubkey;
  s.current_version = core::build::k_version;
  s.target = std::string(target_name());
  s.program = running_program();
  return s;
}

Updater::Updater(Settings settings) : m_settings(std::move(settings)) {
  // Taken now, while the program's file is still the one that runs.
  capture_launch();
}

Updater::~Updater() { forget_download(); }

void Updater::forget_download() {
  std::optional<Downloaded> old;
  {
    std::lock_guard lock(m_mutex);
    // Taken out under the lock and unlinked after releasing it, so no file work happens while the
    // mutex is held.
    old.swap(m_downloaded);
  }
  if (old) ::unlink(old->path.c_str());
}

std::expected<std::optional<Update>, std::string> Updater::check() {
  // A bad key or version setting fails before any network request.
  if (auto key = parse_public_key_base64(m_settings.pubkey_base64); !key) return std::unexpected(key.error());
  auto current = parse_version(m_settings.current_version);
  if (!current) return std::unexpected("the program's version " + current.error());

  auto text = fetch_text(m_settings.endpoint, m_settings.transport, k_max_document_bytes);
  if (!text) return std::unexpected("update check failed: " + text.error());
  auto release = parse_release(*text, m_settings.target);
  if (!release) return std::unexpected(release.error());
  // A release that could never be fetched or verified is not offered.
  if (auto ok = check_url(release->url, m_settings.transport); !ok)
    return std::unexpected("invalid release document: " + ok.error());
  // Parsed here to reject a malformed document; download and install parse it again from the
  // stored text.
  auto sig = parse_signature_base64(release->signature);
  if (!sig) return std::unexpected("invalid release document: " + sig.error());

  // An equal or older release clears any earlier pending one, so a later download reports that
  // nothing is available.
  if (release->version <= *current) {
    std::lock_guard lock(m_mutex);
    m_pending.reset();
    return std::optional<Update>{};
  }
  // Not yet proof (the download verifies), but a release signed for another version or
  // target is never offered.
  if (auto ok = signed_for(*sig, *release, m_settings.target); !ok) return std::unexpected(ok.error());
  Update update{release->version_text, m_settings.current_version, release->notes, release->pub_date};
  std::lock_guard lock(m_mutex);
  m_pending = std::move(*release);
  return std::optional<Update>(std::move(update));
}

std::expected<void, std::string> Updater::download(const Progress& progress) {
  BusyGuard busy(m_busy);
  if (!busy.owned()) return std::unexpected(std::string(k_busy));
  return download_locked(progress);
}

std::expected<void, std::string> Updater::install() {
  BusyGuard busy(m_busy);
  if (!busy.owned()) return std::unexpected(std::string(k_busy));
  return install_locked();
}

std::expected<void, std::string> Updater::download_and_install(const Progress& progress) {
  BusyGuard busy(m_busy);
  if (!busy.owned()) return std::unexpected(std::string(k_busy));
  if (auto ok = download_locked(progress); !ok) return ok;
  return install_locked();
}

std::expected<void, std::string> Updater::download_locked(const Progress& progress) {
  auto key = parse_public_key_base64(m_settings.pubkey_base64);
  if (!key) return std::unexpected(key.error());
  std::optional<Release> release;
  {
    std::lock_guard lock(m_mutex);
    // Copied so the lock is not held during the download.
    release = m_pending;
  }
  if (!release) return std::unexpected(std::string("no update is available: check for one first"));
  auto sig = parse_signature_base64(release->signature);
  if (!sig) return std::unexpected(sig.error());
  if (m_settings.program.empty()) return std::unexpected(std::string("cannot tell where the program is installed"));
  // A previously verified but uninstalled package is deleted before a new one starts.
  forget_download();

  // Beside the program, so the install is a rename within one file system. Created
  // 0600: nothing here is executable before it has been verified.
  auto dir = m_settings.program.parent_path();
  // For /usr/bin/parlune this gives /usr/bin/.parlune.update-XXXXXX; mkostemp replaces the Xs and
  // creates the file readable and writable by its owner only.
  const std::string prefix = "." + m_settings.program.filename().string() + ".update-";
  // A bare program name has an empty parent, so the current directory is searched instead.
  remove_stale_downloads(dir.empty() ? "." : dir, prefix);
  std::string tmpl = (dir / (prefix + "XXXXXX")).string();
  core::UniqueFd file(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!file) return std::unexpected("cannot write the update into " + dir.string() + ": " + core::os_error_text(errno));
  std::filesystem::path path = tmpl;
  auto discard = [&](std::string error) {
    ::unlink(path.c_str());
    return std::unexpected(std::move(error));
  };

  if (auto ok = download_to_fd(release->url, m_settings.transport, file.get(), progress); !ok)
    return discard("update download failed: " + ok.error());
  // Flushed before verifying, so the checked contents are on disk before install relies on them.
  if (::fsync(file.get()) != 0) return discard("cannot write the update: " + core::os_error_text(errno));
  if (auto ok = verify_release(*key, *sig, file.get(), *release, m_settings.target); !ok) return discard(ok.error());

  std::lock_guard lock(m_mutex);
  m_downloaded = Downloaded{std::move(path), std::move(*release)};
  return {};
}

std::expected<void, std::string> Updater::install_locked() {
  std::optional<Downloaded> pkg;
  {
    std::lock_guard lock(m_mutex);
    // Taking the entry out means a failed install deletes the file and a second install call finds
    // nothing to install.
    pkg.swap(m_downloaded);
  }
  if (!pkg) return std::unexpected(std::string("no verified update has been downloaded"));
  auto discard = [&](std::string error) {
    ::unlink(pkg->path.c_str());
    return std::unexpected(std::move(error));
  };
  auto key = parse_public_key_base64(m_settings.pubkey_base64);
  if (!key) return discard(key.error());
  auto sig = parse_signature_base64(pkg->release.signature);
  if (!sig) return discard(sig.error());

  // O_NOFOLLOW refuses a symlink put in the package's place.
  core::UniqueFd file(::open(pkg->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return discard("cannot read the downloaded update: " + core::os_error_text(errno));
  // Checked again on the very descriptor that is made executable, in case the file
  // changed since the download.
  if (auto ok = verify_release(*key, *sig, file.get(), pkg->release, m_settings.target); !ok)
    return discard(ok.error());
  // fchmod on the verified descriptor, not chmod on the path, so the permission change reaches the
  // file that was checked.
  if (::fchmod(file.get(), 0755) != 0) return discard("cannot install the update: " + core::os_error_text(errno));
  if (::fsync(file.get()) != 0) return discard("cannot install the update: " + core::os_error_text(errno));
  // rename swaps the program in one step; the running process keeps executing the old, now
  // unlinked, file.
  if (::rename(pkg->path.c_str(), m_settings.program.c_str()) != 0)
    return discard("cannot install the update: " + core::os_error_text(errno));
  fsync_dir(m_settings.program.parent_path());

  std::lock_guard lock(m_mutex);
  // The installed release is no longer offered for download.
  m_pending.reset();
  return {};
}

}  // namespace updater
