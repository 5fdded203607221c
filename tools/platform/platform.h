#pragma once
// The stand-in platform: an HTTP server on 127.0.0.1 that a test programs case by case.
//
// Every answer is written exactly as programmed: the server neither compresses nor slices a body
// on its own (a Range header is honoured only by an answer that asks for it), and every
// connection is closed after one exchange, as the launcher's clients never reuse one.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the platform received it.
struct Received {
  std::string method;
  std::string target;                               // as sent on the request line: path and query, undecoded
  std::string path;                                 // decoded path, no query
  std::string query;                                // the text after '?', undecoded; empty when none
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The first value of a header (name in any case), if sent.
  std::optional<std::string> header(std::string name) const;
};

// What the platform answers to one request.
struct Answer {
  int status = 200;
  std::string content_type = "application/json";  // empty: no Content-Type header
  Headers headers;                                // extra headers, sent as given
  std::string body;
  std::optional<std::filesystem::path> file;  // when set, the body is this file's bytes (read per request)

  std::chrono::milliseconds delay{0};  // wait before the head; interrupted when the platform stops
  bool hang = false;                   // accept, read the request and never answer until the platform stops
  bool gzip = false;                   // send the body gzip-compressed with Content-Encoding: gzip
  bool ranges = false;  // honour "Range: bytes=a-" / "bytes=a-b": 206 with Content-Range, 416 past the end
  std::optional<std::size_t> break_after;    // declare the whole length, send this many bytes, then close
  std::optional<std::size_t> stall_after;    // send this many bytes, then send nothing more until stopped
  std::size_t chunk_size = 64 * 1024;        // bytes per write of the body
  std::chrono::milliseconds chunk_delay{0};  // pause between writes (a slow link)

  static Answer json(std::string body, int status = 200);
  static Answer text(std::string body, std::string content_type = "text/plain", int status = 200);
  // A file with Range support (ranges = true).
  static Answer from_file(std::filesystem::path file, std::string content_type = "application/octet-stream");
};

using Handler = std::function<Answer(const Received&)>;

class Platform {
 public:
  // Listens on 127.0.0.1 at the port, or at one the system chooses when it is 0.
  explicit Platform(int port = 0);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  int port() const;
  std::string base() const;  // "http://127.0.0.1:{port}", no trailing '/'
  std::string url(std::string_view target) const { return base() + std::string(target); }

  // Routes match the method (upper case, or "*" for any) and the decoded path exactly; a later
  // route for the same method and path replaces the earlier one. Unmatched requests get
  // 404 {"error":"not found"}.
  void route(std::string method, std::string path, Answer answer);
  void route(std::string method, std::string path, Handler handler);
  // Every path that begins with `prefix` and has no exact route of its own; the longest
  // matching prefix wins.
  void route_prefix(std::string method, std::string prefix, Handler handler);
  // Every path below `prefix` (which ends with '/') answers the file of that name below `dir`,
  // with Range support; names that climb out of `dir` get 404.
  void serve_folder(std::string prefix, std::filesystem::path dir);
  void clear_routes();

  // The record of every request received, in arrival order (a request with a method the server
  // cannot route is recorded with its method and target only).
  std::vector<Received> requests() const;
  std::vector<Received> requests(std::string_view method, std::string_view path) const;
  std::size_t count(std::string_view method, std::string_view path) const;
  void clear_requests();
  // Waits until at least n requests have arrived; false on timeout (by default only a guard
  // against a hang, far beyond any loaded machine's run).
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(180)) const;

  // Ends every delay, hang and stall, and stops listening. Called by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

// A TCP listener on 127.0.0.1 that accepts connections and never reads or answers: a peer that
// is reachable but silent.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return m_port; }
  std::string base() const;

 private:
  int m_fd = -1;
  int m_port = 0;
};

// gzip-compresses bytes (for tests that build their own compressed files).
std::string gzip_bytes(std::string_view bytes);

}  // namespace testing_support
