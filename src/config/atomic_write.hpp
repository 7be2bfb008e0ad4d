#pragma once

#include "util/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace config {

// Who may read the file: its owner only (it may hold secrets), or whoever the
// user's default permissions allow (files other accounts read on a share).
enum class FileAccess { Owner, Shared };

// Replaces the file at `path` with `bytes` through "<path>.tmp" beside it
// (or through `temp` when given, in the same folder): missing parent folders
// are made (by create_dirs), the data folder's claim is checked (a file of
// another program's data folder is never replaced), the temporary file is
// written, flushed to the disk, moved over `path`, and the folder is
// flushed, so that a crash leaves either the old content or the new one
// under the real name. The file is
// readable by its owner only unless `access` says otherwise. The error
// carries the system's text of the first step that failed.
std::expected<void, util::Error> atomic_write(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes,
                                              FileAccess access = FileAccess::Owner,
                                              const std::filesystem::path& temp = {});
std::expected<void, util::Error> atomic_write(const std::filesystem::path& path,
                                              std::string_view bytes,
                                              FileAccess access = FileAccess::Owner,
                                              const std::filesystem::path& temp = {});

} // namespace config
