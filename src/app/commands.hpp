#pragma once

#include "app/command.hpp"

namespace app {

void register_core_commands(CommandTable& table);

} // namespace app
