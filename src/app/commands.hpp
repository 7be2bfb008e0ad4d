#pragma once

#include "app/app.hpp"
#include "app/command.hpp"

#include <chrono>

namespace app {

// How long `doc_save` waits for the disk before it answers that the save is
// pending, and the cause it gives.
inline constexpr std::chrono::seconds save_bound{20};
inline constexpr const char* save_pending_text = "le dossier des données ne répond pas depuis 20 s";

// The commands of the core: document, identity, opening, printing, backups,
// text saving, and the state queries of the automation and sharing services.
void register_core_commands(CommandTable& table, App& app);

// Makes the folder (a failure is ignored) and opens it in the file browser.
std::expected<void, std::string> open_folder(const std::filesystem::path& path);

} // namespace app
