#include "app/dispatcher.h"

namespace app {

void register_install_commands(CommandTable&) {}

}  // namespace app
