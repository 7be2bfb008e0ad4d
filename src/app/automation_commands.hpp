#pragma once

#include "app/app.hpp"
#include "app/command.hpp"

namespace app {

// The six auto_* commands.
void register_automation_commands(CommandTable& table, App& app);

// Hooks the import into the service, points it at the test server under
// --automation (QUORVEL_MEDIA_LINKS_URL), and starts the loop and the state
// emitter for the life of the process.
void start_automation(App& app, bool automation_mode);

// The media-links base with the scheme, host and port of `address`.
std::string media_links_base_from(std::string_view address);

} // namespace app
