#pragma once

// Files a person chose in a file dialog: read and written through the bounded
// reader and writer of regular files, so that a FIFO, a device or a link to
// one is refused at once, and refused in words that name the file, its folder
// and what to do.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// What a refused export target asks of the user.
inline constexpr std::string_view export_advice = "Choisissez un autre nom ou un autre dossier";

// "Impossible de lire « <name> » (dossier <folder>) : <reason>. <advice>"
std::string chosen_read_refusal(const std::filesystem::path& path, std::string_view reason,
                                std::string_view advice);
// "Impossible d’enregistrer « <name> » dans le dossier <folder> : <reason>. <advice>"
std::string chosen_write_refusal(const std::filesystem::path& path, std::string_view reason,
                                 std::string_view advice);

// The reason given for a file over `limit` bytes.
std::string chosen_too_large_text(std::size_t limit);

// The whole chosen file of at most `limit` bytes, or its refusal.
std::expected<std::vector<std::uint8_t>, std::string>
read_chosen_file(const std::filesystem::path& path, std::size_t limit, std::string_view advice);

// Writes `bytes` into the chosen file (a regular file or a new one), or
// answers its refusal.
std::expected<void, std::string> write_chosen_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::string_view advice);

} // namespace util
