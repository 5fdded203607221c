/*
 * Emits the payload, compactly serialized, as the game-state event and never returns an error.
 */
#include "play/game_state.h"

namespace play {

std::expected<void, std::string> emit_game_state(core::Host& host, const core::Json& payload) {
  host.emit("game-state", core::to_compact(payload));
  return {};
}

}  // namespace play
