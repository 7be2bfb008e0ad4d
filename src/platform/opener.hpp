#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

// Opens a URL with the system's default handler (never through a shell).
std::expected<void, std::string> open_url(const std::string& url);
// Opens a file or folder with the system's default handler.
std::expected<void, std::string> open_path(const std::filesystem::path& path);
// Shows the item selected in the system's file browser.
std::expected<void, std::string> reveal(const std::filesystem::path& path);

} // namespace platform
