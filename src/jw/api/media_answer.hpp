#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace jw::api {

// The file of one issue as the media-links answer names it.
struct MediaFile {
    std::string title;
    std::string url;
    std::string name; // the url after its last "/"
    std::optional<std::string> checksum;
    std::uint64_t filesize = 0;

    bool operator==(const MediaFile&) const = default;
};

// Reads a media-links answer and picks the first file of that language and
// format; nothing when there is none; the decoding error text otherwise.
std::expected<std::optional<MediaFile>, std::string>
read_media_answer(std::string_view body, std::string_view language, std::string_view format);

} // namespace jw::api
