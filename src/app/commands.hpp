#pragma once

#include "app/app.hpp"
#include "app/command.hpp"

namespace app {

// The commands of the core: document, identity, opening, printing, backups,
// text saving, and the state queries of the automation and sharing services.
void register_core_commands(CommandTable& table, App& app);

// Makes the folder (a failure is ignored) and opens it in the file browser.
std::expected<void, std::string> open_folder(const std::filesystem::path& path);

} // namespace app
