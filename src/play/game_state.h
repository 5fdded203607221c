#pragma once
#include <expected>
#include <string>

#include "core/host.h"
#include "core/json.h"

namespace play {

// The "game-state" event to every page; the payload's keys go out in ascending order.
std::expected<void, std::string> emit_game_state(core::Host& host, const core::Json& payload);

}  // namespace play
