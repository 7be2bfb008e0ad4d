#pragma once

// What the program does once its window has closed, before it ends.

#include "app/app.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

namespace app {

// How long the last exchange with the shared folder and the backup may take.
inline constexpr std::chrono::seconds exit_bound{10};

// Saves the document and this computer's settings, then runs one full sync
// and one backup on a thread of their own and waits for them at most
// `bound`: a shared folder that stops answering must not keep the program
// alive. What the sync could not push is pushed by the next start. Whoever
// closed (a signal, or the user's « Quitter » to the question), a document
// that still cannot be saved is kept for the next start (end_notes); so is
// one whose save does not end within close_save_bound, and the close ends
// there. True when the save, the sync and the backup ended within their
// bounds. `left_behind`, when given, receives the end of the sync and
// backup thread, which may outlive the call.
bool finish_before_exit(App& app, std::chrono::milliseconds bound = exit_bound,
                        std::shared_future<void>* left_behind = nullptr);

// The document as it is now kept for the next start at the first rescue
// place that takes it (the data folder's not tried when `past_data_dir`);
// where, or nullopt when none did.
std::optional<std::filesystem::path> keep_for_next_start(App& app, bool past_data_dir);

} // namespace app
