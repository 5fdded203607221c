#pragma once
// The self-updater: asks the endpoint for the release document, downloads the package
// for this target beside the program, checks its minisign signature and puts it in
// the program's place. Thread-safe; one download or install at a time.
#include <atomic>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "updater/http.h"
#include "updater/release.h"

namespace updater {

struct Settings {
  std::string endpoint;           // the release document's address
  std::string pubkey_base64;      // base64 of the minisign public key file
  std::string current_version;    // the running program's version
  std::string target;             // key under "platforms"
  std::filesystem::path program;  // the file an update replaces
  Transport transport;            // https only unless a test says otherwise

  // The program's own: the build settings, this target and the running executable.
  static Settings from_build();
};

struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// Where the running program's file is (also after it has been replaced).
std::filesystem::path running_program();

// The document is read up to this size; a release document is a few hundred bytes.
inline constexpr std::size_t k_max_document_bytes = 1 << 20;

class Updater {
 public:
  explicit Updater(Settings settings);
  ~Updater();  // a package downloaded and never installed is deleted
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // A newer release than the running program, or none.
  std::expected<std::optional<Update>, std::string> check();
  // Fetches and verifies the release the last check found; an unverified package is deleted.
  std::expected<void, std::string> download(const Progress& progress = {});
  // Puts the downloaded package in the program's place.
  std::expected<void, std::string> install();
  std::expected<void, std::string> download_and_install(const Progress& progress = {});

  const Settings& settings() const { return m_settings; }

 private:
  struct Downloaded {
    std::filesystem::path path;
    Release release;
  };
  std::expected<void, std::string> download_locked(const Progress& progress);
  std::expected<void, std::string> install_locked();
  void forget_download();

  Settings m_settings;
  std::mutex m_mutex;  // m_pending and m_downloaded, held only to read or change them
  std::optional<Release> m_pending;
  std::optional<Downloaded> m_downloaded;
  std::atomic<bool> m_busy{false};
};

}  // namespace updater
