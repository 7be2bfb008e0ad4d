/*
 * Creates, joins, re-keys and leaves a shared space. Each path that sets a key derives it from a
 * passphrase and a base64 salt and ties it to space.json through a sealed check value. All of them
 * finish in save_space_settings, which keeps the key in the credential store when one is usable
 * and in the config otherwise. It then writes the config and resets the in-memory sync state
 * before a full sync. leave_space clears the config and the key, and it gives this computer a new
 * device id when the identity note says the current id is shared.
 */
#include "sync/sync_service.hpp"
#include "sync/sync_service_detail.hpp"

#include "util/base64.hpp"
#include "util/sys_error.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

#include <sys/stat.h>

namespace sharing { // not "sync": that name is taken by POSIX sync()

namespace fs = std::filesystem;

namespace {

// This computer's settings could not record a change: said as the names are.
util::Error unwritten_settings(const util::Error& error) {
    return util::Error("Enregistrement impossible : " + error.message);
}

// Builds a random UUID from 16 bytes. The top nibble of byte 6 becomes 4, the version. The top two
// bits of byte 8 become 10, the variant. Dashes go before bytes 4, 6, 8 and 10, which gives
// 8-4-4-4-12 hex digits, 36 characters in all.
std::string new_uuid_v4() {
    Bytes b = random_bytes(16);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

std::string name_text(const fs::path& p) {
    // Only the last component is taken, decoded lossily, so names that are not valid UTF-8 can
    // still be compared.
    return util::utf8_lossy(p.filename().string());
}

bool ends_with_qvk(std::string_view name) {
    return name.size() >= 4 && name.ends_with(".qvk");
}

} // namespace

std::expected<void, util::Error> SyncService::create_space(const fs::path& parent,
                                                           std::string_view requested,
                                                           std::string_view passphrase) {
    if (auto r = check_passphrase(passphrase); !r)
        return r;
    std::string name = trim_white_space(sanitize_space_name(requested));
    // A name that is empty after sanitizing and trimming falls back to the default name.
    if (name.empty())
        name = "Assemblée";
    const fs::path folder = parent / ("TVL – " + name);
    struct stat st;
    // Only space.json marks an existing space: a folder without it is reused.
    if (::stat((folder / "space.json").c_str(), &st) == 0)
        return std::unexpected(util::Error("Un espace existe déjà ici : utilisez « Rejoindre »."));
    std::error_code ec;
    // Creates the space folder together with its devices subfolder; folders that already exist are
    // not an error.
    fs::create_directories(folder / "devices", ec);
    if (ec)
        return std::unexpected(util::Error(util::error_code_text(ec)));
    Bytes salt = random_bytes(16);
    auto key = derive_key(passphrase, salt);
    if (!key)
        return std::unexpected(key.error());
    SpaceFile space;
    space.space_id = new_uuid_v4();
    space.name = name;
    space.salt = util::base64_encode(salt);
    // The marker is sealed under the new key; join_space tests a passphrase against this value
    // through verify_check.
    space.check = util::base64_encode(seal(*key, as_bytes(SPACE_CHECK_MARKER)));
    space.created_at = util::now_ms();
    if (auto r = write_shared_file(folder / "space.json", as_bytes(space_file_text(space))); !r)
        return r;
    if (auto r = write_shared_file(folder / "LISEZ-MOI.txt", as_bytes(readme_text)); !r)
        return r;
    return save_space_settings(folder, space, *key);
}

std::expected<void, util::Error> SyncService::join_space(const fs::path& folder,
                                                         std::string_view passphrase) {
    auto space = read_space_file(folder);
    if (!space)
        return std::unexpected(space.error());
    auto salt = util::base64_decode(space->salt);
    if (!salt)
        return std::unexpected(salt.error());
    auto key = derive_key(passphrase, *salt);
    if (!key)
        return std::unexpected(key.error());
    // A wrong passphrase derives a key that fails the check, so nothing is saved.
    if (!verify_check(*key, space->check))
        return std::unexpected(util::Error("Phrase de passe incorrecte."));
    return save_space_settings(folder, *space, *key);
}

std::expected<void, util::Error> SyncService::rotate_passphrase(std::string_view passphrase) {
    auto cfg = config_->get();
    if (!cfg.sync)
        return std::unexpected(util::Error("Aucun espace configuré."));
    if (auto r = check_passphrase(passphrase); !r)
        return r;
    const fs::path folder = cfg.sync->folder;
    auto space = read_space_file(folder);
    if (!space)
        return std::unexpected(space.error());
    // A fresh salt gives a new key even when the passphrase is the same as before.
    Bytes salt = random_bytes(16);
    auto key = derive_key(passphrase, salt);
    if (!key)
        return std::unexpected(key.error());
    space->salt = util::base64_encode(salt);
    space->check = util::base64_encode(seal(*key, as_bytes(SPACE_CHECK_MARKER)));
    // Through a rename: a torn space.json would lock every member out.
    if (auto r = write_shared_file(folder / "space.json", as_bytes(space_file_text(*space))); !r)
        return r;
    std::error_code ec;
    fs::directory_iterator it(folder / "devices", ec);
    if (ec)
        return std::unexpected(util::Error(util::error_code_text(ec)));
    const std::string own = cfg.device_id + ".qvk";
    // An iteration error ends the scan but not the rotation: the new settings are still saved.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string name = name_text(it->path());
        // Removes every .qvk file in devices except this computer's own; failed removals are
        // ignored.
        if (ends_with_qvk(name) && name != own) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
    return save_space_settings(folder, *space, *key);
}

std::expected<void, util::Error> SyncService::save_space_settings(const fs::path& folder,
                                                                  const SpaceFile& space,
                                                                  const SpaceKey& key) {
    std::string text = util::base64_encode(key.bytes());
    bool stored = false;
    // When storing succeeds, the config gets an empty key and key_protected is set; otherwise the
    // base64 key is written into the config.
    if (has_credential_entry())
        stored = credentials_->set(space.space_id, text).has_value();
    config::SyncConfig sync;
    sync.folder = util::utf8_lossy(folder.string());
    sync.space_id = space.space_id;
    sync.name = space.name;
    sync.key = stored ? std::string() : text;
    sync.key_protected = stored;
    wipe(text);
    // The previous space tells a failed change whether the credential entry belongs to a space
    // this computer was already in.
    const auto before = config_->get().sync;
    auto changed = config_->change_or_undo([&](config::DeviceConfig& c) { c.sync = sync; });
    // The lambda has copied sync into the config, so the local copy of the key text is wiped
    // either way.
    wipe(sync.key);
    if (!changed) {
        // The key stored for a space this computer is not in would outlive it.
        if (stored && (!before || before->space_id != space.space_id))
            credentials_->remove(space.space_id);
        return std::unexpected(unwritten_settings(changed.error()));
    }
    {
        std::lock_guard lock(key_lock_);
        // The new key is installed only once the config is written.
        key_ = key;
    }
    {
        std::lock_guard lock(applied_lock_);
        member_states_.clear();
    }
    memo_.clear();
    // Per-space state is cleared before full_sync, so that sync starts with a fresh first look at
    // the own copy.
    reset_own_copy_state();
    reset_status();
    full_sync();
    return {};
}

std::expected<void, util::Error> SyncService::leave_space() {
    // Taken before the change, so the credential entry of the space being left can still be found.
    const auto sync = config_->get().sync;
    {
        // Under the note's lock: a pull that ends meanwhile cannot clear it
        // between the look and the change.
        std::lock_guard lock(note_lock_);
        std::string left;
        // Not written, not left: after a restart the computer is where the
        // page says it is.
        auto changed = config_->change_or_undo([&](config::DeviceConfig& c) {
            c.sync.reset();
            // Cleared on each call of the lambda, so only the outcome of the change that is kept
            // counts.
            left.clear();
            // When the note says this id is also in use by another computer, this one takes a new
            // id and the old one becomes left.
            if (!note_.shared_device_id.empty() && note_.shared_device_id == c.device_id) {
                left = std::exchange(c.device_id, config::new_device_id());
            }
        });
        if (!changed)
            return std::unexpected(unwritten_settings(changed.error()));
        // The note is changed only after the config is written, so it never names an id the config
        // no longer has.
        if (!left.empty()) {
            note_.shared_device_id.clear();
            note_.former_device_id = left;
            (void)write_identity_note(note_path_, note_);
        }
    }
    if (sync && has_credential_entry())
        credentials_->remove(sync->space_id);
    reset_own_copy_state();
    {
        std::lock_guard lock(own_lock_);
        pushed_digests_.clear();
    }
    {
        std::lock_guard lock(key_lock_);
        key_.reset();
    }
    memo_.clear();
    reset_status();
    // Signals the notifier so that listeners such as the status emitter send the empty status.
    status_changed_.signal();
    return {};
}
} // namespace sharing
