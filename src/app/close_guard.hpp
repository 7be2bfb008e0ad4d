#pragma once

#include "config/config_store.hpp"
#include "docstore/doc_store.hpp"

#include <string>
#include <vector>

namespace app {

// The question asked at close while changes could not be saved, with the
// reason of each store that failed.
std::string unsaved_close_question(const std::vector<std::string>& reasons);
std::string unsaved_close_question(const std::string& reason);

// The reason given when device.json could not be written, with its cause.
std::string device_settings_reason(const std::string& cause);

// Whether the window may close. While a change is not saved yet or the last
// save failed, the document is saved at once, and so is this computer's
// configuration when its last save failed; when either fails, the user
// chooses between staying ("Annuler") and leaving ("Quitter").
bool may_close(docstore::DocStore& doc, config::ConfigStore* config = nullptr);

} // namespace app
