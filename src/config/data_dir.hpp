#pragma once

#include "util/error.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace config {

// The application's identifier, the data directory's name.
inline constexpr const char* app_identifier = "app.quorvel.meetings";

// QUORVEL_DATA_DIR when it is set to non-empty UTF-8, made absolute against
// the working folder; nullopt otherwise.
std::optional<std::filesystem::path> data_dir_override();

// The data directory, created (readable by the user only when made here):
// QUORVEL_DATA_DIR, else the per-user data directory ($XDG_DATA_HOME or
// ~/.local/share) joined with the application identifier. The error says
// that no per-user directory is known, or names the folder that cannot be
// made, with the system's cause.
std::expected<std::filesystem::path, util::Error> resolve_data_dir();

// The most user-dirs.dirs may hold; a larger one is not read.
inline constexpr std::size_t max_user_dirs_size = std::size_t{1} << 20;

// The user's Documents folder as xdg-user-dir DOCUMENTS gives it: the entry of
// user-dirs.dirs, else the home folder; nullopt without a home folder.
std::optional<std::filesystem::path> documents_dir();

// The default library folder: "Publications" inside QUORVEL_DATA_DIR when
// set, else "TVL/Publications" inside the Documents folder.
std::filesystem::path default_library_dir(const std::filesystem::path& documents);

// A path as text, ill-formed UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Why `dir` cannot be the library folder (empty or relative: files would land
// in the working folder), or nothing.
std::optional<std::string> library_dir_problem(std::string_view dir);

// Makes `dir` and its missing parents; `dir` itself, when made here, is
// readable by the user only.
std::expected<void, util::Error> create_private_dir(const std::filesystem::path& dir);

// Makes `dir` and its missing parents, with the user's usual mode outside
// the data folder kept below.
std::expected<void, util::Error> create_dirs(const std::filesystem::path& dir);

// The data folder this process holds: folders made at or inside it are
// readable by the user only, and before anything is written there (a file by
// atomic_write, a folder by create_dirs) `check_claim` says whether this
// process still holds it (taking it again when the folder was made again);
// its error stops the write. An empty `dir` forgets it.
void keep_data_dir(const std::filesystem::path& dir,
                   std::function<std::expected<void, util::Error>()> check_claim);

// Whether a write of `path` may go on: the kept data folder's check for a
// path at or inside it, nothing for any other.
std::expected<void, util::Error> check_claim_for(const std::filesystem::path& path);

// What writes this computer's own files into the data folder again once it
// was claimed again after a removal (the folder made again holds none of
// them); `refill_data_dir` runs it. The last one kept is the one run.
void keep_refill(std::function<void()> refill);
void refill_data_dir();

// Notes that this process has just written `path` (what fstat gave for it):
// files directly in the kept data folder are remembered for
// own_files_unchanged; any other path is ignored.
void note_written(const std::filesystem::path& path, const struct stat& written);

// Whether each file this process wrote directly in the kept data folder is
// still the one it wrote, or gone: no other program has written its own
// there since.
bool own_files_unchanged();

} // namespace config
