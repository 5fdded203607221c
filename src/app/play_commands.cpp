#include "app/dispatcher.h"

namespace app {

void register_play_commands(CommandTable&) {}

}  // namespace app
