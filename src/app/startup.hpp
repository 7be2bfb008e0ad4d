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

// Writes why start-up stopped to the standard error stream, shows it in a
// message window (or the automation dialog log), and ends the process with
// failure status.
[[noreturn]] void stop_startup(std::string_view reason);

// Makes this process the only program on `data_dir`. A second start brings
// the running window forward and ends with success; when it cannot (another
// session, or the program is ending) it waits a while for the folder, then
// stops. A folder that cannot be written stops start-up too. Touches no file
// of a folder that another program holds. Made again after a removal while
// the program runs, the folder is claimed again.
void claim_data_dir_or_stop(const std::filesystem::path& data_dir);

} // namespace app
