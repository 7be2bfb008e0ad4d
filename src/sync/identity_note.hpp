#pragma once

// What this computer remembers about its device id being shared, in a file
// beside device.json, so that it outlasts a restart: the id another computer
// was seen writing under (a data folder copied with it), and the id this
// computer gave up when it took a new one.

#include "util/error.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace sharing {

struct IdentityNote {
    // Another computer writes this device id's copy; empty: none seen.
    std::string shared_device_id;
    // The id this computer left behind; its copies carry it, so that the
    // computer it was shared with knows the two are parted.
    std::string former_device_id;

    bool operator==(const IdentityNote&) const = default;
};

// The note's file in the data folder of `device_json`.
std::filesystem::path identity_note_path(const std::filesystem::path& device_json);

// A missing, unreadable or damaged file is an empty note.
IdentityNote read_identity_note(const std::filesystem::path& path);
std::expected<void, util::Error> write_identity_note(const std::filesystem::path& path,
                                                     const IdentityNote& note);

} // namespace sharing
