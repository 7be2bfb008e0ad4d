#pragma once

#include "util/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// The title of the message window of a failed start.
inline constexpr const char* startup_failed = "TVL n’a pas pu démarrer";

// An error as the start-up failure shows it: its text, then its cause.
std::string failure_text(const util::Error& error);

// What a program whose data folder another program took tells its user at
// every write it no longer makes.
std::string taken_over_text(const std::filesystem::path& data_dir);

// Why start-up stops on a congregation.ydoc that cannot be opened (`error`
// is the store's, its cause in French), with the newest backup that reads
// and what to do with it.
std::string damaged_document_text(const std::filesystem::path& data_dir, const util::Error& error);

// Why start-up stops on a device.json that cannot be read (`error` is the
// settings store's, its cause in French): the folder that holds it, that it
// is left as it is, and what to do.
std::string unreadable_settings_text(const std::filesystem::path& data_dir,
                                     const util::Error& error);

// Writes why start-up stopped to the standard error stream, shows it in a
// message window (or the automation dialog log), and ends the process with
// failure status.
[[noreturn]] void stop_startup(std::string_view reason);

// Makes this process the only program on `data_dir`. A second start brings
// the running window forward and ends with success; when it cannot (another
// session, or the program is ending) it waits a while for the folder, then
// stops. A folder that cannot be written stops start-up too. Touches no file
// of a folder that another program holds. From then on every write into the
// folder checks the claim first: made again after a removal while the program
// runs, the folder is claimed again; taken by another program, nothing more
// is written there and each write fails with taken_over_text.
void claim_data_dir_or_stop(const std::filesystem::path& data_dir);

} // namespace app
