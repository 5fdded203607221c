#pragma once
#include <expected>
#include <string>

#include "core/json.h"

namespace app {
struct App;
}

namespace play {

// The "game-state" event to every page; the payload's keys go out in ascending order.
std::expected<void, std::string> emit_game_state(app::App& app, const core::Json& payload);

}  // namespace play
