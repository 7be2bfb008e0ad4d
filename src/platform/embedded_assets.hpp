#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

// One file of the interface's build, stored brotli-compressed in the executable.
struct EmbeddedAsset {
    std::string_view path; // "/index.html", "/assets/..."
    std::string_view mime;
    const unsigned char* data;
    std::size_t size;     // compressed
    std::size_t raw_size; // after decompression
};

std::span<const EmbeddedAsset> embedded_assets();

} // namespace platform
