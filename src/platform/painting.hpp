#pragma once

#include <filesystem>

namespace platform {

// True when `dri` holds no GPU render node (renderD*): OpenGL can then only
// be a software rasteriser.
bool without_gpu(const std::filesystem::path& dri = "/dev/dri");

// Without a GPU, WebKit's painting through a software OpenGL is slower than
// its own CPU painting: typing in a long list waited on frames of 40–70 ms.
// Chooses CPU painting then, unless the environment already chooses. Sets an
// environment variable, so it runs before any thread starts.
void prefer_cpu_painting_without_gpu(const std::filesystem::path& dri = "/dev/dri");

} // namespace platform
