#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The page's content-security policy, sent with every asset.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data:; "
    "font-src 'self' data:; connect-src ipc: http://ipc.localhost";

struct ServedAsset {
    std::string_view mime;
    std::string body; // decompressed
};

// Looks up an embedded file by its path in the page's origin ("/" is the
// page itself); the query and fragment are ignored.
std::optional<ServedAsset> find_asset(std::string_view path);

} // namespace platform
