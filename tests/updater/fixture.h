#pragma once
// Keys and signatures made by the minisign tool, and a release server on 127.0.0.1.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/hang_guard.h"

namespace updater_test {

std::string base64(std::string_view bytes);

// Runs a program with the arguments, no shell, stdin from /dev/null; its exit status,
// or -1 when it did not end within the timeout (it is killed then).
int run_program(const std::vector<std::string>& argv,
                int timeout_ms = std::chrono::milliseconds(testing_support::k_hang_guard).count());

struct KeyPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_text() const;
  std::string public_base64() const;  // the form of the build setting
};

// A fresh password-less key pair in dir, files named after `name`.
KeyPair make_key(const std::filesystem::path& dir, const std::string& name);

// A copy in dir of a password-less key pair kept with the tests ("release" or "other"):
// the same key on every run, where a check depends on the key's bytes.
KeyPair fixed_key(const std::filesystem::path& dir, const std::string& name);

// The .minisig text of `file`, prehashed unless legacy.
std::string sign(const KeyPair& key, const std::filesystem::path& file, const std::string& trusted_comment,
                 bool legacy = false);

// Serves the release document and packages; handlers may be swapped at any time.
class ReleaseServer {
 public:
  ReleaseServer();
  ~ReleaseServer();

  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::string endpoint() const { return base() + "/launcher/latest.json"; }

  void set_document(std::string text);
  void set_file(const std::string& path, std::string bytes);
  // A handler of its own for a path (replaces document or file there).
  void set_handler(const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> h);
  int hits(const std::string& path);

 private:
  httplib::Server m_server;
  std::thread m_thread;
  std::atomic<bool> m_listen_ended{false};
  int m_port = 0;
  std::mutex m_mutex;
  std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> m_routes;
  std::map<std::string, int> m_hits;
};

// A release document with one package entry under target.
std::string release_document(const std::string& version, const std::string& target, const std::string& url,
                             const std::string& signature_base64, const std::string& notes = "Fixes",
                             const std::string& date = "2025-03-01T10:00:00Z");

}  // namespace updater_test
