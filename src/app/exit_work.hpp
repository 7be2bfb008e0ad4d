#pragma once

// What the program does once its window has closed, before it ends.

#include "app/app.hpp"

#include <chrono>

namespace app {

// How long the last exchange with the shared folder and the backup may take.
inline constexpr std::chrono::seconds exit_bound{10};

// Saves the document and this computer's settings, then runs one full sync
// and one backup on a thread of their own and waits for them at most
// `bound`: a shared folder that stops answering must not keep the program
// alive. What the sync could not push is pushed by the next start. After a
// signal, with nobody to ask, a document that still cannot be saved is kept
// for the next start (end_notes); so is one whose save does not end within
// close_save_bound, whoever closed, and the close ends there. True when the
// save, the sync and the backup ended within their bounds.
bool finish_before_exit(App& app, bool by_signal, std::chrono::milliseconds bound = exit_bound);

} // namespace app
