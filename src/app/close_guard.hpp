#pragma once

#include "app/bounded_save.hpp"
#include "config/config_store.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The question asked at close while changes could not be saved, with the
// reason of each store that failed.
std::string unsaved_close_question(const std::vector<std::string>& reasons);
std::string unsaved_close_question(const std::string& reason);

// The reason given when device.json could not be written, with its cause.
std::string device_settings_reason(const std::string& cause);

// How long a close waits for the document's save. Past it the data folder is
// taken as not answering (a frozen or vanished mount): the changes are kept
// elsewhere for the next start, and nothing more waits on that folder.
inline constexpr std::chrono::seconds close_save_bound{5};
inline constexpr const char* close_unanswered_text =
    "le dossier des données ne répond pas depuis 5 s";
inline constexpr const char* close_pending_text =
    "le dossier des données ne répond pas depuis 5 s ; en quittant, elles seront gardées "
    "ailleurs pour le prochain démarrage";

// Keeps the document for the next start at the first rescue place that
// takes it, and answers where; nullopt when none does. `past_data_dir`: the
// data folder, which does not answer, is not tried.
using KeepAside = std::function<std::optional<std::filesystem::path>(bool past_data_dir)>;

// What the question adds about the document's changes when leaving: kept at
// `place` for the next start, or lost when no place took them. `settings_too`:
// this computer's settings could not be written either, and are not kept.
std::string rescue_sentence(const std::optional<std::filesystem::path>& place, bool settings_too);

// Whether the window may close. While a change is not saved yet or the last
// save failed, the document is saved at once through `saver`, and so is this
// computer's configuration when its last save failed; when either fails or
// the save does not end within close_save_bound, the user chooses between
// staying ("Annuler") and leaving ("Quitter"). With `keep`, a document that
// could not be saved is kept aside first, as the close will keep it, and the
// question says where (or that it will be lost); « Annuler » removes that
// copy, the window's document being the newer.
bool may_close(BoundedSave& saver, config::ConfigStore* config = nullptr,
               const KeepAside& keep = {});

} // namespace app
