#include "play/game_state.h"

#include "app/app.h"

namespace play {

std::expected<void, std::string> emit_game_state(app::App& app, const core::Json& payload) {
  if (!app.host) return std::unexpected("no window shell to deliver the event");
  app.host->emit("game-state", core::to_compact(payload));
  return {};
}

}  // namespace play
