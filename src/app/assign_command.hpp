#pragma once

#include "app/app.hpp"
#include "app/command.hpp"

namespace app {

// `auto_assign`: proposes assignees for the requested weeks and, when asked,
// writes them in the same transaction that read the document.
void register_assign_command(CommandTable& table, App& app);

} // namespace app
