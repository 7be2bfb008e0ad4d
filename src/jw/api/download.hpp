#pragma once

#include "jw/api/http_client.hpp"
#include "jw/api/media_links.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace jw::api {

// The 16 bytes of an MD5 digest as 32 lower-case hexadecimal digits.
std::string md5_hex(const std::array<unsigned char, 16>& digest);

// False without a checksum; otherwise true when the texts differ, ASCII
// letters compared without case.
bool checksum_mismatch(const std::optional<std::string>& checksum, std::string_view hex);

// The name a downloaded file gets in its month folder: the answer's name when
// it is a plain file name, else the publisher's own form
// "<pub>_<lang>_<issue>.<format in lower case>". Never leaves the folder.
std::string local_file_name(std::string_view name, std::string_view pub, std::string_view language,
                            std::string_view issue, std::string_view format);

// The month folder of an issue YYYYMM: "YYYY-MM".
std::string month_folder(std::string_view issue);

// Downloads `file.url` to `target` + ".part" while counting and hashing it,
std::expected<void, std::string> download_file(HttpClient& client, const MediaFile& file,
                                               const std::filesystem::path& target);

} // namespace jw::api
