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

// SHA-256 of a copy's time and update text: what tells one version from
// another, even of the same state.
std::array<std::uint8_t, 32> digest_of(double written_at, std::string_view update);

constexpr std::string_view no_space_text = "Configurez d’abord un espace de partage.";

} // namespace sharing::detail
