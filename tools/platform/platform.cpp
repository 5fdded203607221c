/*
 * Runs a loopback HTTP server whose answers a test programs per method and path, plus a listener
 * that never responds. The server hands each request to Impl::handle. It records the request, then
 * picks an Answer from exact routes, then prefix routes, then served folders. It applies hang or
 * delay, builds the whole body (streamed from a file, or buffered and optionally gzipped), and
 * cuts one byte range from it. A content provider then writes that range in chunks, honouring
 * break, stall and chunk-delay settings. Routes, folders, the record and the stopping flag share
 * one mutex and condition variable. stop() wakes every wait before shutting the server down.
 */
#include "platform/platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "core/text.h"

namespace testing_support {

namespace {

// Reads up to `length` bytes from `offset`; `out` is trimmed to what was actually read. For
// example, offset 90 and length 64 on a 100-byte file gives 10 bytes. Returns false only when the
// file cannot be opened, so callers treat an empty `out` as the end.
bool read_range(const std::filesystem::path& file, std::size_t offset, std::size_t length, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  out.resize(length);
  in.read(out.data(), static_cast<std::streamsize>(length));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

// "bytes=a-" or "bytes=a-b"; anything else (suffix ranges, lists) is not a range we serve.
std::optional<std::pair<std::size_t, std::optional<std::size_t>>> parse_range(const std::string& value) {
  // "bytes=5-" gives {5, none} and "bytes=5-9" gives {5, 9}. "bytes=-5" (dash at 0), "bytes=9-5",
  // "bytes=5x-" (stoull stops early) and any list are rejected; stoull exceptions become nullopt
  // too.
  if (!value.starts_with("bytes=")) return std::nullopt;
  std::string spec = value.substr(6);
  auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return std::nullopt;
  try {
    std::size_t used = 0;
    std::size_t first = std::stoull(spec.substr(0, dash), &used);
    if (used != dash) return std::nullopt;
    std::string rest = spec.substr(dash + 1);
    if (rest.empty()) return std::pair{first, std::optional<std::size_t>{}};
    std::size_t last = std::stoull(rest, &used);
    if (used != rest.size() || last < first) return std::nullopt;
    return std::pair{first, std::optional<std::size_t>{last}};
  } catch (...) {
    return std::nullopt;
  }
}

// Requests with these methods are recorded by handle(), so the logger in the constructor skips
// them to avoid recording them twice.
bool routable(const std::string& method) {
  static const char* known[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
  return std::ranges::any_of(known, [&](const char* m) { return method == m; });
}

}  // namespace

std::optional<std::string> Received::header(std::string name) const {
  // Names are stored lower-cased by handle(), so the lookup lower-cases too; with repeated names
  // the multimap returns one of the matching entries.
  auto it = headers.find(core::ascii_lower(std::move(name)));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Keeps the default application/json content type.
Answer Answer::json(std::string body, int status) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

Answer Answer::text(std::string body, std::string content_type, int status) {
  Answer a;
  a.status = status;
  a.content_type = std::move(content_type);
  a.body = std::move(body);
  return a;
}

// The body stays empty; handle() reads the file on each request.
Answer Answer::from_file(std::filesystem::path file, std::string content_type) {
  Answer a;
  a.file = std::move(file);
  a.content_type = std::move(content_type);
  a.ranges = true;
  return a;
}

std::string gzip_bytes(std::string_view bytes) {
  z_stream zs{};
  // Window bits 15+16 select the gzip wrapper rather than zlib's. The output is sized from
  // deflateBound plus a margin for header and trailer, so one Z_FINISH call must reach
  // Z_STREAM_END.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, bytes.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

struct Platform::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;  // routes, folders, record, stopping
  mutable std::condition_variable changed;
  // Keyed by (method, path); the method may be "*".
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::map<std::pair<std::string, std::string>, Handler> prefixes;
  // Checked in registration order.
  std::vector<std::pair<std::string, std::filesystem::path>> folders;
  std::vector<Received> record;
  bool stopping = false;
  // Lets stop() run its body once, whether called directly or by the destructor.
  std::atomic<bool> stopped{false};

  // Sleeps up to `d`; true when the platform is stopping.
  bool wait(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, d, [&] { return stopping; });
  }
  // Returns only after stop(); used for hangs and stalls.
  void wait_forever() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping; });
  }

  void add_record(Received r) {
    std::lock_guard lock(mutex);
    record.push_back(std::move(r));
    // Wakes wait_for_requests as well as the delay waits.
    changed.notify_all();
  }

  // The handler is copied out under the lock and called after it is released, so a handler may
  // call route() or requests() without deadlocking on the non-recursive mutex. Precedence: exact
  // method, then "*", then prefixes, then folders.
  Answer find_answer(const Received& r) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      auto it = routes.find({r.method, r.path});
      if (it == routes.end()) it = routes.find({"*", r.path});
      if (it == routes.end()) {
        // The longest prefix; at equal length the route for this very method.
        std::size_t best = 0;
        bool best_exact = false;
        for (const auto& [key, h] : prefixes) {
          const auto& [method, prefix] = key;
          if ((method != r.method && method != "*") || !r.path.starts_with(prefix)) continue;
          bool exact = method == r.method;
          // With prefixes ("*", "/a/") and ("GET", "/a/"), a GET for /a/x takes the GET one
          // whichever is visited first; ("*", "/a/b/") would beat both for /a/b/x by length.
          if (!handler || prefix.size() > best || (prefix.size() == best && exact && !best_exact)) {
            best = prefix.size();
            best_exact = exact;
            handler = h;
          }
        }
      }
      // An exact route found above wins; prefixes were scanned only when none existed.
      if (it != routes.end()) {
        handler = it->second;
      } else if (!handler) {
        // Prefix "/files/" and path "/files/a/b.bin" give dir/a/b.bin. An empty, absolute, "." or
        // ".." relative name ends the whole folder search (404); a missing file just tries the
        // next folder.
        for (const auto& [prefix, dir] : folders) {
          if (!r.path.starts_with(prefix)) continue;
          std::filesystem::path rel(r.path.substr(prefix.size()));
          bool climbs = rel.empty() || rel.is_absolute() ||
                        std::ranges::any_of(rel, [](const auto& part) { return part == ".." || part == "."; });
          if (climbs) break;
          auto file = dir / rel;
          std::error_code ec;
          if (!std::filesystem::is_regular_file(file, ec)) continue;
          std::string type = "application/octet-stream";
          if (file.extension() == ".json") type = "application/json";
          Answer a = Answer::from_file(file, type);
          // Captured by value so the answer survives leaving the lock.
          handler = [a](const Received&) { return a; };
          break;
        }
      }
    }
    if (!handler) return Answer::json(R"({"error":"not found"})", 404);
    return handler(r);
  }

  // The request is recorded before any routing or waiting, so hung and delayed exchanges are
  // counted too.
  void handle(const httplib::Request& req, httplib::Response& res) {
    Received r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.headers.emplace(core::ascii_lower(k), v);
    r.body = req.body;
    add_record(r);

    // The server library would otherwise slice and compress bodies itself; answers are written
    // only as programmed. The request object is the server's own, not a constant.
    auto& mutable_req = const_cast<httplib::Request&>(req);
    mutable_req.ranges.clear();
    mutable_req.headers.erase("Accept-Encoding");

    Answer a = find_answer(r);
    // The exchange is held until stop(), then closed as 503.
    if (a.hang) {
      wait_forever();
      res.status = 503;
      return;
    }
    // wait() returns true only when stopping, which cuts the delay short with a 503.
    if (a.delay.count() > 0 && wait(a.delay)) {
      res.status = 503;
      return;
    }

    // The whole body the answer stands for, before any range.
    std::shared_ptr<std::string> bytes;
    std::size_t total = 0;
    // A plain file is streamed from disk later, so only its size is taken now. A gzipped file must
    // be read whole, because its compressed length is needed up front.
    if (a.file && !a.gzip) {
      std::error_code ec;
      auto size = std::filesystem::file_size(*a.file, ec);
      if (ec) {
        res.status = 404;
        res.set_content(R"({"error":"not found"})", "application/json");
        return;
      }
      total = static_cast<std::size_t>(size);
    } else {
      // Shared so the content provider lambda, which outlives this call, keeps the body alive.
      bytes = std::make_shared<std::string>(a.body);
      if (a.file) {
        bytes->clear();
        read_range(*a.file, 0, std::filesystem::file_size(*a.file), *bytes);
      }
      if (a.gzip) *bytes = gzip_bytes(*bytes);
      total = bytes->size();
    }

    res.status = a.status;
    std::size_t offset = 0;
    std::size_t length = total;
    if (a.ranges) {
      res.set_header("Accept-Ranges", "bytes");
      if (auto range = r.header("range")) {
        if (auto parsed = parse_range(*range)) {
          if (parsed->first >= total) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(total));
            length = 0;
          } else {
            offset = parsed->first;
            std::size_t last = std::min(parsed->second.value_or(total - 1), total - 1);
            length = last - offset + 1;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(last) + "/" +
                                                std::to_string(total));
          }
        }
      }
    }
    if (!a.content_type.empty()) res.set_header("Content-Type", a.content_type);
    if (a.gzip) res.set_header("Content-Encoding", "gzip");
    // Added after the standard headers.
    for (const auto& [k, v] : a.headers) res.set_header(k, v);

    if (length == 0) {
      // An empty body still needs its length so the client knows the answer is complete.
      res.set_header("Content-Length", "0");
      return;
    }
    // `limit` is how much of `length` is really written. With length 1000 and break_after 300, 300
    // bytes are sent. Adding stall_after 300 leaves no stall, since the comparison is strict;
    // stall_after 200 would stall at 200.
    std::size_t limit = length;
    bool stalls = false;
    if (a.break_after && *a.break_after < limit) limit = *a.break_after;
    if (a.stall_after && *a.stall_after < limit) limit = *a.stall_after, stalls = true;
    // At least 1, so a zero chunk size cannot make the provider write nothing forever.
    std::size_t chunk = std::max<std::size_t>(1, a.chunk_size);
    auto delay = a.chunk_delay;
    auto file = a.file && !a.gzip ? a.file : std::nullopt;
    std::string content_type = a.content_type.empty() ? std::string("application/octet-stream") : a.content_type;
    // The full range length is declared even when `limit` is smaller, so a break or stall leaves
    // the body short.
    res.set_content_provider(
        length, content_type,
        [this, bytes, file, offset, limit, stalls, chunk, delay](std::size_t at, std::size_t, httplib::DataSink& sink) {
          // `at` is the number of body bytes already written for this range.
          if (at >= limit) {
            if (stalls) wait_forever();
            return false;  // the connection closes with the body short of its declared length
          }
          // The pause falls between writes only, never before the first; stop() ends it.
          if (at > 0 && delay.count() > 0 && wait(delay)) return false;
          std::size_t n = std::min(chunk, limit - at);
          if (file) {
            std::string part;
            // A failed open, or a file that shrank since its size was taken, ends the body early.
            if (!read_range(*file, offset + at, n, part) || part.empty()) return false;
            return sink.write(part.data(), part.size());
          }
          // Stays inside `bytes`, because offset + limit never exceeds total.
          return sink.write(bytes->data() + offset + at, n);
        });
  }
};

Platform::Platform(int port) : m(std::make_unique<Impl>()) {
  // Each delayed or stalled exchange holds a worker; tests run several at once.
  m->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One exchange per connection.
  m->server.set_keep_alive_max_count(1);
  m->server.set_read_timeout(std::chrono::seconds(10));
  m->server.set_payload_max_length(64 * 1024 * 1024);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { m->handle(req, res); };
  // Every path pattern of each method goes to handle(), which does its own routing.
  m->server.Get(".*", handler);
  m->server.Post(".*", handler);
  m->server.Put(".*", handler);
  m->server.Patch(".*", handler);
  m->server.Delete(".*", handler);
  m->server.Options(".*", handler);
  // Methods the server library cannot route never reach a handler; keep them on the record.
  m->server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    if (routable(req.method)) return;
    Received r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.target.substr(0, req.target.find('?'));
    m->add_record(std::move(r));
  });
  // Port 0 lets the system pick a free port.
  if (port == 0) {
    m->port = m->server.bind_to_any_port("127.0.0.1");
  } else if (m->server.bind_to_port("127.0.0.1", port)) {
    m->port = port;
  }
  if (m->port <= 0) throw std::runtime_error("stand-in platform: cannot listen on 127.0.0.1");
  // Serving runs on its own thread; the loop below waits about a second at most for it to start
  // and carries on regardless.
  m->thread = std::thread([this] { m->server.listen_after_bind(); });
  for (int i = 0; i < 500 && !m->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

Platform::~Platform() { stop(); }

void Platform::stop() {
  // A second call returns at once.
  if (m->stopped.exchange(true)) return;
  {
    std::lock_guard lock(m->mutex);
    // Set under the lock so every waiting predicate sees it once notified. Waits end before the
    // server stops, so handlers blocked in a hang, delay or stall can return.
    m->stopping = true;
  }
  m->changed.notify_all();
  m->server.stop();
  if (m->thread.joinable()) m->thread.join();
}

int Platform::port() const { return m->port; }
std::string Platform::base() const { return "http://127.0.0.1:" + std::to_string(m->port); }

void Platform::route(std::string method, std::string path, Answer answer) {
  // Each request gets its own copy of the stored answer.
  route(std::move(method), std::move(path), [answer = std::move(answer)](const Received&) { return answer; });
}

void Platform::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(m->mutex);
  // Replaces any earlier handler for the same key.
  m->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void Platform::route_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(m->mutex);
  m->prefixes[{std::move(method), std::move(prefix)}] = std::move(handler);
}

void Platform::serve_folder(std::string prefix, std::filesystem::path dir) {
  std::lock_guard lock(m->mutex);
  m->folders.emplace_back(std::move(prefix), std::move(dir));
}

void Platform::clear_routes() {
  std::lock_guard lock(m->mutex);
  // Leaves the request record untouched.
  m->routes.clear();
  m->prefixes.clear();
  m->folders.clear();
}

std::vector<Received> Platform::requests() const {
  std::lock_guard lock(m->mutex);
  return m->record;
}

std::vector<Received> Platform::requests(std::string_view method, std::string_view path) const {
  std::vector<Received> out;
  std::lock_guard lock(m->mutex);
  for (const auto& r : m->record)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t Platform::count(std::string_view method, std::string_view path) const {
  return requests(method, path).size();
}

void Platform::clear_requests() {
  std::lock_guard lock(m->mutex);
  m->record.clear();
}

bool Platform::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m->mutex);
  // Counts the whole record, including requests from before the call, so clear_requests first when
  // only later ones should count. It returns true at once if enough are already there.
  return m->changed.wait_for(lock, timeout, [&] { return m->record.size() >= n; });
}

SilentListener::SilentListener() {
  // Binding port 0 lets the system choose; getsockname reads the chosen port back. The kernel
  // completes up to the backlog's connections with no accept call, so clients connect and then
  // hear nothing.
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 64) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(m_fd);
    throw std::runtime_error("silent listener: cannot listen");
  }
  m_port = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string SilentListener::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace testing_support
