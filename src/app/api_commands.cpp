#include "app/dispatcher.h"

namespace app {

void register_api_commands(CommandTable&) {}

}  // namespace app
