#pragma once

// Reading a file that someone else may have put in our way (a shared folder,
// a data folder copied or damaged by hand): only a regular file (through a
// link too) is opened, the open cannot block, and no more than a bound is
// read. A FIFO, a socket, a device or a folder is refused at once.

#include "util/error.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace util {

inline constexpr std::string_view not_regular_text = "ce n’est pas un fichier ordinaire";
inline constexpr std::string_view too_large_text = "fichier trop grand";

// The whole file at `path` of at most `limit` bytes; `listed` is what stat()
// gave for it, and a file replaced since is refused.
std::expected<std::vector<std::uint8_t>, Error>
read_regular_file(const std::filesystem::path& path, const struct stat& listed, std::size_t limit);
std::expected<std::vector<std::uint8_t>, Error> read_regular_file(const std::filesystem::path& path,
                                                                  std::size_t limit);

// Puts `bytes` in place of the regular file at `path` (through a link, the
// file it leads to), or into a new file made with `mode` (less the umask):
// written whole and flushed beside it under a temporary name, then renamed
// over it, so that a failed write (a full disk) leaves the older file as it
// was and no partial or temporary file behind. Anything else in its place (a
// folder, a FIFO, a device, a link to one) is refused before a byte is
// written, and nothing is opened through it.
std::expected<void, Error> write_regular_file(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes,
                                              mode_t mode = 0666);

// A new, empty file at `path`, open for writing and made with `mode` (less
// the umask). Whatever held the name (a file left by a failed write, a FIFO,
// a link someone put there) is removed first, so it is neither waited on nor
// written through. The caller closes the descriptor.
std::expected<int, Error> create_fresh_file(const std::filesystem::path& path, mode_t mode);

} // namespace util
