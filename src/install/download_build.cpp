#include "install/download_build.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include <unistd.h>

#include "api/http_client.h"
#include "core/os_error.h"
#include "core/text.h"
#include "install/part_writer.h"
#include "install/progress.h"
#include "install/status_reason.h"
#include "runtime/task_runtime.h"

namespace install {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto k_connect_timeout = std::chrono::seconds(10);
constexpr long k_receive_buffer = 512 * 1024;
constexpr std::uint64_t k_smallest_buffer = 1024;  // the least the client takes
constexpr auto k_progress_every = std::chrono::milliseconds(150);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run of the step: the state the transfer's callbacks share.
class Run {
 public:
  Run(core::Host& host, const std::string& slug, const std::filesystem::path& part, std::uint64_t& received,
      std::uint64_t total, JobCtl& ctl, const DownloadClock& now)
      : m_host(host), m_slug(slug), m_part(part), m_received(received), m_total(total), m_ctl(ctl), m_now(now) {}

  std::expected<std::string, JobError> perform(const std::string& url);

 private:
  bool begin();
  bool stop_requested();
  bool chunk(std::string_view data);
  bool tick();
  void pace();
  std::expected<std::string, JobError> finish(const api::HttpResult& result);
  std::expected<std::string, JobError> stop();
  void close_file();

  core::Host& m_host;
  const std::string& m_slug;
  const std::filesystem::path& m_part;
  std::uint64_t& m_received;
  std::uint64_t m_total;
  JobCtl& m_ctl;
  const DownloadClock& m_now;

  long m_status = 0;  // of the final answer, once its head is in
  bool m_begun = false;
  std::unique_ptr<PartWriter> m_file;
  std::optional<std::string> m_failure;
  JobState m_stop = JobState::Active;

  Clock::time_point m_start;
  Clock::time_point m_last_emit;
  std::uint64_t m_start_received = 0;
  std::uint64_t m_throttle = 0;
};

// The answer's head is in: decide by its status, open the partial file, start the clock.
bool Run::begin() {
  m_begun = true;
  long code = m_status;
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
  m_start = m_last_emit = m_now();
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

bool Run::chunk(std::string_view data) {
  if (!m_begun && !begin()) return false;
  // A write that failed in the background belongs to an earlier chunk: it comes first.
  if (m_file->error()) return false;
  if (stop_requested()) return false;
  if (!m_file->write(data.data(), data.size())) return false;
  m_received += data.size();
  pace();
  // One reading for the spacing and the rate: the event's own time.
  Clock::time_point now = m_now();
  if (now - m_last_emit >= k_progress_every) {
    m_last_emit = now;
    std::uint64_t rate = download_rate(m_received - m_start_received, seconds(now - m_start));
    send_install_progress(m_host, {m_slug, Phase::downloading, m_received, m_total, rate, ""});
  }
  return true;
}

void Run::pace() {
  if (m_throttle == 0) return;
  double target = static_cast<double>(m_received - m_start_received) / static_cast<double>(m_throttle);
  double wait = target - seconds(m_now() - m_start);
  if (wait > 0) runtime::sleep_for(std::chrono::milliseconds(static_cast<long long>(std::ceil(wait * 1000))));
}

// Called by the client about once a second even while no data comes: a pause or cancel
// asked for during a stall then ends the run at once instead of with the next byte,
// so that a newer job of the same slug, which waits for this one, is not held up.
// A pause waits for the first chunk all the same: only then is the partial file there
// that lists the game as paused. Not once a newer job waits for this one, though: the
// first chunk may never come.
bool Run::tick() {
  if (!m_begun && m_ctl.load() == JobState::PauseRequested && !m_ctl.replaced.load()) return true;
  return !stop_requested();
}

void Run::close_file() {
  if (m_file) m_file->close();
}

std::expected<std::string, JobError> Run::stop() {
  if (m_stop == JobState::CancelRequested) {
    close_file();
    ::unlink(m_part.c_str());
    return std::unexpected(Stopped::cancelled);
  }
  close_file();  // flushes what was written before the request
  send_install_progress(m_host, {m_slug, Phase::paused, m_received, m_total, 0, ""});
  return std::unexpected(Stopped::paused);
}

std::expected<std::string, JobError> Run::finish(const api::HttpResult& result) {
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
  if (result.failure == api::HttpFailure::none) {
    if (!m_begun && !begin()) return std::unexpected(*m_failure);
    close_file();
    return m_file->digest();
  }
  if (!m_begun) {
    long code = result.head ? result.head->status : 0;
    if (code == 0 || (code >= 300 && code <= 399)) return std::unexpected("Download failed: " + result.detail);
    // A head came, then the body broke before its first byte: a stream failure.
    if (!begin()) return std::unexpected(*m_failure);
  }
  if (stop_requested()) return stop();
  close_file();
  return std::unexpected("Connection lost: " + result.detail + " – press Resume to continue");
}

std::expected<std::string, JobError> Run::perform(const std::string& url) {
  api::HttpConfig config;
  config.user_agent.reset();
  config.connect_timeout = k_connect_timeout;
  config.total_timeout.reset();  // a transfer may take any time
  config.gzip = true;
  config.normalise_url = false;
  // Throttled runs take small bites, so that each wait stays short.
  long buffer = k_receive_buffer;
  if (std::uint64_t t = parse_throttle(core::env_utf8("PARLUNE_DL_THROTTLE")); t > 0)
    buffer = static_cast<long>(std::clamp<std::uint64_t>(t / 8, k_smallest_buffer, k_receive_buffer));
  config.receive_buffer = buffer;

  api::HttpRequest request;
  request.url = url;
  if (m_received > 0) api::add_range_header(request, m_received);

  api::HttpResult result = api::HttpClient(std::move(config))
                               .stream(
                                   request,
                                   [this](const api::HttpHead& head) {
                                     m_status = head.status;
                                     return true;
                                   },
                                   [this](std::string_view data) { return chunk(data); }, [this] { return tick(); });
  if (result.no_transfer) {
    // Nothing sensible can go on without an HTTP client.
    std::fputs("download client\n", stderr);
    std::_Exit(1);
  }
  return finish(result);
}

}  // namespace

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

std::expected<std::string, JobError> download_build(core::Host& host, const std::string& slug, const std::string& url,
                                                    const std::filesystem::path& part, std::uint64_t& received,
                                                    std::uint64_t size_bytes, JobCtl& ctl, const DownloadClock& now) {
  Run run(host, slug, part, received, size_bytes, ctl, now);
  return run.perform(url);
}

}  // namespace install
