#pragma once

#include "app/app.hpp"
#include "app/command.hpp"

namespace app {

// `relay_request`: forwards one call of the interface to the relay address
// held in the document.
void register_relay_command(CommandTable& table, App& app);

} // namespace app
