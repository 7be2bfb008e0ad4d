#pragma once

// Helpers that the parts of the sync service share.

#include "util/error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace sharing::detail {

util::Error os_error(int err);

// Writes a plain file in place (no temporary): for files the user may open.
std::expected<void, util::Error> write_plain(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> b);

// SHA-256 of a copy's update text.
std::array<std::uint8_t, 32> digest_of(std::string_view text);

constexpr std::string_view no_space_text = "Configurez d’abord un espace de partage.";

} // namespace sharing::detail
