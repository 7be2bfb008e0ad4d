#pragma once

#include "docstore/doc_store.hpp"

#include <string>

namespace app {

// The question asked at close while the document could not be saved.
std::string unsaved_close_question(const std::string& reason);

// Whether the window may close. While a change is not saved yet or the last
// save failed, the document is saved at once; when that fails, the user
// chooses between staying ("Annuler") and leaving ("Quitter").
bool may_close(docstore::DocStore& doc);

} // namespace app
