#pragma once
// The download step of an install job: the build into its partial file, resumed with
// a Range request, obeying the job's pause and cancel.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/host.h"
#include "install/jobs.h"

namespace install {

// The clock that spaces the progress events and measures the rate and the throttle.
using DownloadClock = std::function<std::chrono::steady_clock::time_point()>;

// `received` holds the partial file's size on entry and its size at the end. Answers the
// SHA-256 of the whole partial file (hex), hashed as it was written; errors are the
// user's texts, or the stop the job was asked for.
std::expected<std::string, JobError> download_build(core::Host& host, const std::string& slug, const std::string& url,
                                                    const std::filesystem::path& part, std::uint64_t& received,
                                                    std::uint64_t size_bytes, JobCtl& ctl,
                                                    const DownloadClock& now = std::chrono::steady_clock::now);

// PARLUNE_DL_THROTTLE's value as bytes per second: an optional '+', then only decimal
// digits, within 64 bits; anything else (or no value) is 0, no limit.
std::uint64_t parse_throttle(const std::optional<std::string>& value);

// Bytes over seconds (at least a millisecond), truncated; 0 for a negative or undefined
// value, the largest value for one beyond it.
std::uint64_t download_rate(std::uint64_t bytes, double seconds);

}  // namespace install
