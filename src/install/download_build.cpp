#include "install/download_build.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <memory>

#include <curl/curl.h>
#include <unistd.h>

#include "core/os_error.h"
#include "core/text.h"
#include "install/part_writer.h"
#include "install/progress.h"
#include "install/status_reason.h"
#include "runtime/task_runtime.h"

namespace install {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long k_connect_timeout_ms = 10'000;
constexpr long k_receive_buffer = 512 * 1024;
constexpr std::uint64_t k_smallest_buffer = 1024;  // the least the client takes
constexpr auto k_progress_every = std::chrono::milliseconds(150);

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One run of the step: the state the transfer's callbacks share.
class Run {
 public:
  Run(core::Host& host, const std::string& slug, const std::filesystem::path& part, std::uint64_t& received,
      std::uint64_t total, JobCtl& ctl)
      : m_host(host), m_slug(slug), m_part(part), m_received(received), m_total(total), m_ctl(ctl) {}

  std::expected<void, std::string> perform(const std::string& url);

 private:
  static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self);
  static int on_tick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  bool begin();
  bool stop_requested();
  std::size_t chunk(const char* data, std::size_t size);
  void pace();
  std::expected<void, std::string> finish(CURLcode rc);
  std::expected<void, std::string> stop();
  std::string client_error(CURLcode rc) const;
  void close_file();

  core::Host& m_host;
  const std::string& m_slug;
  const std::filesystem::path& m_part;
  std::uint64_t& m_received;
  std::uint64_t m_total;
  JobCtl& m_ctl;

  CURL* m_curl = nullptr;
  char m_errbuf[CURL_ERROR_SIZE] = {};
  bool m_begun = false;
  std::unique_ptr<PartWriter> m_file;
  std::optional<std::string> m_failure;
  JobState m_stop = JobState::Active;

  Clock::time_point m_start;
  Clock::time_point m_last_emit;
  std::uint64_t m_start_received = 0;
  std::uint64_t m_throttle = 0;
};

std::string Run::client_error(CURLcode rc) const {
  return m_errbuf[0] ? std::string(m_errbuf) : std::string(curl_easy_strerror(rc));
}

// The answer's head is in: decide by its status, open the partial file, start the clock.
bool Run::begin() {
  m_begun = true;
  long code = 0;
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200 || code > 299) {
    m_failure = "Download failed: HTTP " + status_text(code);
    return false;
  }
  if (code == 200) m_received = 0;
  auto file = PartWriter::open(m_part, m_received > 0);
  if (!file) {
    m_failure = file.error();
    return false;
  }
  m_file = std::move(*file);
  m_start = m_last_emit = Clock::now();
  m_start_received = m_received;
  m_throttle = parse_throttle(core::env_utf8("PARLUNE_DL_THROTTLE"));
  return true;
}

bool Run::stop_requested() {
  JobState s = m_ctl.load();
  if (s == JobState::Active) return false;
  m_stop = s;
  return true;
}

std::size_t Run::on_data(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Run*>(self)->chunk(data, size * count);
}

std::size_t Run::chunk(const char* data, std::size_t size) {
  constexpr std::size_t abort = CURL_WRITEFUNC_ERROR;
  if (!m_begun && !begin()) return abort;
  // A write that failed in the background belongs to an earlier chunk: it comes first.
  if (m_file->error()) return abort;
  if (stop_requested()) return abort;
  if (!m_file->write(data, size)) return abort;
  m_received += size;
  pace();
  if (Clock::now() - m_last_emit >= k_progress_every) {
    m_last_emit = Clock::now();
    std::uint64_t rate = download_rate(m_received - m_start_received, seconds_since(m_start));
    send_install_progress(m_host, {m_slug, "downloading", m_received, m_total, rate, ""});
  }
  return size;
}

void Run::pace() {
  if (m_throttle == 0) return;
  double target = static_cast<double>(m_received - m_start_received) / static_cast<double>(m_throttle);
  double wait = target - seconds_since(m_start);
  if (wait > 0) runtime::sleep_for(std::chrono::milliseconds(static_cast<long long>(std::ceil(wait * 1000))));
}

// Called by the client about once a second even while no data comes: a pause or cancel
// asked for during a stall then ends the run at once instead of with the next byte,
// so that a newer job of the same slug, which waits for this one, is not held up.
// A pause waits for the first chunk all the same: only then is the partial file there
// that lists the game as paused.
int Run::on_tick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Run& run = *static_cast<Run*>(self);
  if (!run.m_begun && run.m_ctl.load() == JobState::PauseRequested) return 0;
  return run.stop_requested() ? 1 : 0;
}

void Run::close_file() {
  if (m_file) m_file->close();
}

std::expected<void, std::string> Run::stop() {
  if (m_stop == JobState::CancelRequested) {
    close_file();
    ::unlink(m_part.c_str());
    return std::unexpected("__cancelled");
  }
  close_file();  // flushes what was written before the request
  send_install_progress(m_host, {m_slug, "paused", m_received, m_total, 0, ""});
  return std::unexpected("__paused");
}

std::expected<void, std::string> Run::finish(CURLcode rc) {
  if (m_file && m_file->drain()) {
    int err = m_file->error();
    close_file();
    return std::unexpected("Disk write failed: " + core::os_error_text(err));
  }
  if (m_failure) {
    close_file();
    return std::unexpected(*m_failure);
  }
  if (m_stop != JobState::Active) return stop();
  if (rc == CURLE_OK) {
    if (!m_begun && !begin()) return std::unexpected(*m_failure);
    close_file();
    return {};
  }
  if (!m_begun) {
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    if (code == 0 || (code >= 300 && code <= 399)) return std::unexpected("Download failed: " + client_error(rc));
    // A head came, then the body broke before its first byte: a stream failure.
    if (!begin()) return std::unexpected(*m_failure);
  }
  if (stop_requested()) return stop();
  close_file();
  return std::unexpected("Connection lost: " + client_error(rc) + " – press Resume to continue");
}

std::expected<void, std::string> Run::perform(const std::string& url) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    // Nothing sensible can go on without an HTTP client.
    std::fputs("download client\n", stderr);
    std::_Exit(1);
  }
  m_curl = curl.get();
  curl_slist* headers = nullptr;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr, curl_slist_free_all);
  if (m_received > 0) {
    if (!add_range_header(headers, m_received))
      return std::unexpected("Download failed: " + std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    header_list.reset(headers);
  }

  curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errbuf);
  curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, k_connect_timeout_ms);
  curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 10L);
  // A manifest's address or a redirect must never make us read a local file or speak
  // another protocol.
  curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Throttled runs take small bites, so that each wait stays short.
  long buffer = k_receive_buffer;
  if (std::uint64_t t = parse_throttle(core::env_utf8("PARLUNE_DL_THROTTLE")); t > 0)
    buffer = static_cast<long>(std::clamp<std::uint64_t>(t / 8, k_smallest_buffer, k_receive_buffer));
  curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, buffer);
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Run::on_data);
  curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &Run::on_tick);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(m_curl);
  auto outcome = finish(rc);
  m_curl = nullptr;
  return outcome;
}

}  // namespace

bool add_range_header(curl_slist*& headers, std::uint64_t offset) {
  std::string line = "Range: bytes=" + std::to_string(offset) + "-";
  curl_slist* grown = curl_slist_append(headers, line.c_str());
  if (!grown) return false;
  headers = grown;
  return true;
}

std::uint64_t parse_throttle(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::uint64_t download_rate(std::uint64_t bytes, double seconds) {
  double rate = static_cast<double>(bytes) / std::max(seconds, 0.001);
  if (!(rate >= 0)) return 0;
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

std::expected<void, std::string> download_build(core::Host& host, const std::string& slug, const std::string& url,
                                                const std::filesystem::path& part, std::uint64_t& received,
                                                std::uint64_t size_bytes, JobCtl& ctl) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  Run run(host, slug, part, received, size_bytes, ctl);
  return run.perform(url);
}

}  // namespace install
