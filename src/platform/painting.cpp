/*
 * Switches WebKit to CPU painting, through an environment variable, when no GPU render node is
 * found.
 */
#include "platform/painting.hpp"

#include <cstdlib>
#include <system_error>

namespace platform {

bool without_gpu(const std::filesystem::path& dri) {
    std::error_code ec;
    // An unreadable or missing folder stops the loop at once and so counts as no GPU.
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD"))
            return false;
    return true;
}

void prefer_cpu_painting_without_gpu(const std::filesystem::path& dri) {
    constexpr const char* name = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    if (std::getenv(name) == nullptr && without_gpu(dri))
        setenv(name, "1", 0);
}

} // namespace platform
