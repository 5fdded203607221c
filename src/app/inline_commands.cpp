#include "app/dispatcher.h"

namespace app {

void register_inline_commands(CommandTable&) {}

}  // namespace app
