#pragma once
// The "install-progress" event: the one way a job reports to the pages.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/host.h"

namespace install {

// A job's phases in the order the user sees them, then its three ends.
enum class Phase { queued, downloading, verifying, extracting, done, paused, cancelled, error };

// The phase's name in the event ("queued", …).
std::string_view phase_text(Phase phase);

struct InstallProgress {
  std::string slug;
  Phase phase = Phase::queued;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::uint64_t bytesPerSec = 0;
  std::string message;
};

// Compact JSON, keys in field order.
std::string to_json_text(const InstallProgress& p);

std::expected<void, std::string> emit_install_progress(core::Host& host, const InstallProgress& p);

// emit_install_progress with its error dropped.
void send_install_progress(core::Host& host, const InstallProgress& p);

}  // namespace install
