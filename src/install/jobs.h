#pragma once
// One install job per slug, steered through its control byte.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/guarded.h"

namespace install {

enum class JobState : std::uint8_t { Active = 0, PauseRequested = 1, CancelRequested = 2 };

struct JobCtl {
  std::atomic<std::uint8_t> state{static_cast<std::uint8_t>(JobState::Active)};

  JobState load() const { return static_cast<JobState>(state.load(std::memory_order_relaxed)); }
  void store(JobState s) { state.store(static_cast<std::uint8_t>(s), std::memory_order_relaxed); }
};

struct Jobs {
  core::Guarded<std::map<std::string, std::shared_ptr<JobCtl>>> map;
};

}  // namespace install
