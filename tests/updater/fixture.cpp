#include "fixture.h"

#include <chrono>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/json.h"
#include "support/temp_dir.h"

extern char** environ;

namespace updater_test {

std::string base64(std::string_view bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters; the loop stops with zero, one or two
  // bytes left.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // Padding: one leftover byte gives two characters and "==", two give three and "=", so four
  // input bytes encode to eight characters.
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

int run_program(const std::vector<std::string>& argv, int timeout_ms) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdin and stdout go to /dev/null; stderr is inherited, so the tool's complaints still show in
  // the test log.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    // Polls with WNOHANG every 5 ms so the deadline can be checked between waits.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string KeyPair::public_text() const { return testing_support::read_file(public_file); }
std::string KeyPair::public_base64() const { return base64(public_text()); }

KeyPair make_key(const std::filesystem::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  // Generates without a password and overwrites any files already there.
  int rc =
      run_program({PARLUNE_MINISIGN, "-G", "-W", "-f", "-p", k.public_file.string(), "-s", k.secret_file.string()});
  if (rc != 0) throw std::runtime_error("minisign -G failed");
  return k;
}

KeyPair fixed_key(const std::filesystem::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  const std::filesystem::path kept = PARLUNE_TEST_KEYS;
  // overwrite_existing lets a second call in the same folder replace the earlier copies.
  std::filesystem::copy_file(kept / (name + ".pub"), k.public_file, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(kept / (name + ".key"), k.secret_file, std::filesystem::copy_options::overwrite_existing);
  return k;
}

std::string sign(const KeyPair& key, const std::filesystem::path& file, const std::string& trusted_comment,
                 bool legacy) {
  // Legacy signatures go to a separate file so they do not overwrite the prehashed one beside the
  // same package; -l is inserted right after -S.
  auto sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv{
      PARLUNE_MINISIGN, "-S", "-s", key.secret_file.string(), "-m", file.string(), "-x", sig, "-t", trusted_comment};
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return testing_support::read_file(sig);
}

ReleaseServer::ReleaseServer() {
  m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::function<void(const httplib::Request&, httplib::Response&)> h;
    {
      // The handler is copied under the lock and run outside it, so set_handler can swap routes
      // while a request is being served; unknown paths are counted too, then answered with 404.
      std::lock_guard lock(m_mutex);
      ++m_hits[req.path];
      auto it = m_routes.find(req.path);
      if (it != m_routes.end()) h = it->second;
    }
    if (h)
      h(req, res);
    else
      res.status = 404;
  });
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
  m_thread = std::thread([this] {
    m_server.listen_after_bind();
    // Set once listening returns, which also ends the constructor's wait if listening fails at
    // once.
    m_listen_ended = true;
  });
  // stop() only reaches a server that has started listening.
  while (!m_server.is_running() && !m_listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReleaseServer::~ReleaseServer() {
  // stop must come before join, since listen_after_bind returns only once the server stops.
  m_server.stop();
  m_thread.join();
}

void ReleaseServer::set_handler(const std::string& path,
                                std::function<void(const httplib::Request&, httplib::Response&)> h) {
  std::lock_guard lock(m_mutex);
  m_routes[path] = std::move(h);
}

void ReleaseServer::set_document(std::string text) {
  set_handler("/launcher/latest.json", [text = std::move(text)](const httplib::Request&, httplib::Response& res) {
    res.set_content(text, "application/json");
  });
}

void ReleaseServer::set_file(const std::string& path, std::string bytes) {
  set_handler(path, [bytes = std::move(bytes)](const httplib::Request&, httplib::Response& res) {
    res.set_content(bytes, "application/octet-stream");
  });
}

int ReleaseServer::hits(const std::string& path) {
  std::lock_guard lock(m_mutex);
  return m_hits[path];
}

std::string release_document(const std::string& version, const std::string& target, const std::string& url,
                             const std::string& signature_base64, const std::string& notes, const std::string& date) {
  // OrderedJson keeps the keys in this order in the dumped text.
  core::OrderedJson doc = {{"version", version},
                           {"notes", notes},
                           {"pub_date", date},
                           {"platforms", {{target, {{"signature", signature_base64}, {"url", url}}}}}};
  return doc.dump(2);
}

}  // namespace updater_test
