/*
 * Keeps the shared-id note as a small JSON file beside device.json. Reading goes through the
 * strict record reader with a 4096-byte bound and falls back to an empty note on any failure.
 * Writing is atomic.
 */
#include "sync/identity_note.hpp"

#include "config/atomic_write.hpp"
#include "util/regular_file.hpp"
#include "util/strict_json.hpp"

#include <nlohmann/json.hpp>

namespace sharing {

namespace {

// Two device ids and their keys: anything larger is not ours.
constexpr std::size_t max_note_size = 4096;

} // namespace

std::filesystem::path identity_note_path(const std::filesystem::path& device_json) {
    return device_json.parent_path() / "shared-identity.json";
}

IdentityNote read_identity_note(const std::filesystem::path& path) {
    auto bytes = util::read_regular_file(path, max_note_size);
    if (!bytes)
        return {};
    IdentityNote note;
    auto r = util::read_record_text(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
        "IdentityNote", 0,
        {util::field("sharedDeviceId", note.shared_device_id),
         util::field("formerDeviceId", note.former_device_id)});
    if (!r)
        return {};
    return note;
}

std::expected<void, util::Error> write_identity_note(const std::filesystem::path& path,
                                                     const IdentityNote& note) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Empty fields are left out, so an empty note is written as "{}" and reads back as empty.
    if (!note.shared_device_id.empty())
        j["sharedDeviceId"] = note.shared_device_id;
    if (!note.former_device_id.empty())
        j["formerDeviceId"] = note.former_device_id;
    return config::atomic_write(
        path, j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace sharing
