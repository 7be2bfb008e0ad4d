#pragma once

#include <span>

namespace platform {

// The application's icon as PNG files, smallest first, compiled into the
// executable so that the window shows it without an installed icon theme.
std::span<const std::span<const unsigned char>> window_icons();

} // namespace platform
