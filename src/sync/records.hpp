#pragma once

// The records written into a shared folder or a package: space.json
// (SpaceFile), the copy inside a device file (DevicePayload) and a package
// (SyncPackage), with their strict readers.

#include "sync/sealed.hpp"
#include "util/error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sharing {

struct SpaceFile {
    std::string format = "quorvel-space";
    std::uint32_t version = 1;
    std::string space_id;
    std::string name;
    std::string salt;
    std::string check;
    double created_at = 0;

    bool operator==(const SpaceFile&) const = default;
};

// Pretty JSON, two-space indent, no final line feed.
std::string space_file_text(const SpaceFile& space);
std::expected<SpaceFile, util::Error> parse_space_file(std::string_view text);

inline constexpr std::string_view readme_text =
    "Dossier de partage TVL (Harvelin). Les fichiers sont chiffrés : ne les modifiez pas.\n"
    "Pour rejoindre : TVL > Partage > Rejoindre un espace, puis choisissez ce dossier.\n";

struct DevicePayload {
    std::string device_id;
    std::string device_name;
    std::string user_name;
    double written_at = 0;
    std::string update; // base64 of the whole document as one update
    // The id this computer had before it left a space whose id it shared
    // with a copied data folder; empty: none. Written only when set.
    std::string former_device_id;

    bool operator==(const DevicePayload&) const = default;
};

std::string device_payload_text(const DevicePayload& payload);
// Only deviceId and update: what a package carries.
std::string package_text(std::string_view device_id, std::string_view update);
std::expected<DevicePayload, util::Error> parse_device_payload(std::string_view text);

// Sealed bytes (a device file or a package) to the decoded update bytes:
// open, gunzip, parse, base64. Each step's own error text.
std::expected<DevicePayload, util::Error> open_copy(const SpaceKey& key, Bytes sealed);
std::expected<Bytes, util::Error> read_package(const SpaceKey& key, Bytes sealed);

// A file name may be made from a deviceId only when it stays one entry of
// the devices folder.
bool is_safe_device_id(std::string_view device_id);

// Removes the characters file names forbid, and U+0000.
std::string sanitize_space_name(std::string_view name);
// Leading and trailing Unicode White_Space removed.
std::string trim_white_space(std::string_view text);

} // namespace sharing
