#pragma once

#include "jw/api/http_client.hpp"
#include "jw/api/media_answer.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace jw::api {

// The publisher's site name, as every text shows it.
inline constexpr const char* publisher_site = QUORVEL_PUBLISHER_SITE;

// The largest media-links answer read; beyond it the answer is undecodable.
inline constexpr std::size_t max_answer_bytes = 8u << 20;

// False for an address that leads nowhere yet: empty, or on the reserved
// ".example" domain that publisher.json holds until a packager sets the
// real one.
bool media_links_configured(std::string_view address);

// Path and query of one media-links request.
std::string media_links_target(std::string_view pub, std::string_view issue,
                               std::string_view language, std::string_view format);

// Asks the media-links endpoint: the file, nothing (not published yet), or
// an error text.
std::expected<std::optional<MediaFile>, std::string>
find_media_file(HttpClient& client, std::string_view pub, std::string_view issue,
                std::string_view language, std::string_view format);

} // namespace jw::api
